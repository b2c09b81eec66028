/*
 * Tests the hand-off encoding of an UpdateContext. EncodeHandOffBody writes a byte body and
 * DecodeHandOffBody rebuilds a context from it, or returns null for any body it refuses.
 * HandOffMessage prefixes the body with its length. IsForProgram decides whether a received
 * context names this program's paths. Tests build expected bodies byte by byte, damage valid ones,
 * and round-trip every field.
 */
#include "app/HandOff.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Bytes = std::vector<uint8_t>;

// The encoded form of an empty string, four bytes, used to build expected bodies.
const uint8_t EMPTY_STRING[] = {0xFF, 0xFE, 0xFF, 0x00};

// Every field gets a value unlike the default, including non-ASCII text, an empty list line and a
// 300-character line, which is past 254 and so needs the longer length form. downloadCursor 3
// equals the list size and backupCursor is -1, the edges the decoder accepts.
std::unique_ptr<UpdateContext> FullContext()
{
    auto run = std::make_unique<UpdateContext>();
    UpdateContext& context = *run;
    context.serverConfig = {0, L"ftp://", L"mirror.example", L"2121", L"me", L"s\x00E9" L"cret", L"/update/5.0"};
    context.channel.Publish(IDS_NEW_SUITE_AVAILABLE, 42);
    context.serverDirName = L"5.0";
    context.workDir = L"C:\\ProgramData\\corvane";
    context.moduleDir = L"C:\\Suite\\program";
    context.exeName = L"morvex.exe";
    context.suiteRoot = L"C:\\Suite";
    context.replacedPaths = {L"program\\corvane.exe", L"share\\\x7248\x672c.txt"};
    context.downloadList = {L"0123\tprogram\\corvane.exe\t7", L"", std::wstring(300, L'x')};
    context.downloadCursor = 3;
    context.backupCursor = -1;
    return run;
}

// connection is never carried in the body, so a decoded context must come back with none.
void ExpectSameRun(const UpdateContext& actual, const UpdateContext& expected)
{
    EXPECT_EQ(actual.serverConfig, expected.serverConfig);
    EXPECT_EQ(actual.channel.Read().status, expected.channel.Read().status);
    EXPECT_EQ(actual.channel.Read().progress, expected.channel.Read().progress);
    EXPECT_EQ(actual.serverDirName, expected.serverDirName);
    EXPECT_EQ(actual.workDir, expected.workDir);
    EXPECT_EQ(actual.moduleDir, expected.moduleDir);
    EXPECT_EQ(actual.exeName, expected.exeName);
    EXPECT_EQ(actual.suiteRoot, expected.suiteRoot);
    EXPECT_EQ(actual.replacedPaths, expected.replacedPaths);
    EXPECT_EQ(actual.downloadList, expected.downloadList);
    EXPECT_EQ(actual.downloadCursor, expected.downloadCursor);
    EXPECT_EQ(actual.backupCursor, expected.backupCursor);
    EXPECT_EQ(actual.connection, nullptr);
}

std::unique_ptr<UpdateContext> Decode(const Bytes& body)
{
    return DecodeHandOffBody(body.data(), body.size());
}

// Each string is four bytes when empty: 4 + 6 * 4 + 8 + 5 * 4 + 12 = 68. HandOffMessage puts the
// length in front as four little-endian bytes.
TEST(HandOff, EmptyContextIsSixtyEightBytes)
{
    UpdateContext context;
    context.serverConfig.useDefault = 1;
    Bytes expected = {1, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
        expected.insert(expected.end(), std::begin(EMPTY_STRING), std::end(EMPTY_STRING));
    expected.insert(expected.end(), {101, 0, 0, 0, 0, 0, 0, 0});
    for (int i = 0; i < 5; ++i)
        expected.insert(expected.end(), std::begin(EMPTY_STRING), std::end(EMPTY_STRING));
    expected.insert(expected.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(EncodeHandOffBody(context), expected);
    expected.insert(expected.begin(), {68, 0, 0, 0});
    EXPECT_EQ(HandOffMessage(context), expected);
}

// The header starts at body offset 4. Lengths up to 254 take one byte and lengths through 0xFFFD
// take a three-byte form; 0xFFFE moves to the seven-byte form. The body grows by the header beyond
// the empty string's one byte plus two bytes per character, hence 68 - 4 + header + 2 * length.
TEST(HandOff, StringLengthsTakeOneThreeOrSevenBytes)
{
    const struct {
        size_t length;
        Bytes header;
    } cases[] = {
        {254, {0xFF, 0xFE, 0xFF, 0xFE}},
        {255, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}},
        {300, {0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01}},
        {0xFFFD, {0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        UpdateContext context;
        context.serverConfig.protocol = std::wstring(c.length, L'\x4E2D');
        const Bytes body = EncodeHandOffBody(context);
        const Bytes header(body.begin() + 4, body.begin() + 4 + static_cast<long>(c.header.size()));
        EXPECT_EQ(header, c.header) << c.length;
        EXPECT_EQ(body.size(), 68 - 4 + c.header.size() + 2 * c.length) << c.length;
        // The text itself: UTF-16LE code units.
        EXPECT_EQ(body[4 + c.header.size()], 0x2D) << c.length;
        EXPECT_EQ(body[5 + c.header.size()], 0x4E) << c.length;
        const auto decoded = Decode(body);
        ASSERT_NE(decoded, nullptr) << c.length;
        EXPECT_EQ(decoded->serverConfig.protocol, context.serverConfig.protocol) << c.length;
    }
}

TEST(HandOff, EveryFieldComesBack)
{
    const auto context = FullContext();
    const auto decoded = Decode(EncodeHandOffBody(*context));
    ASSERT_NE(decoded, nullptr);
    ExpectSameRun(*decoded, *context);
}

// 0xFFFF paths push the list count into its longer form. The loop then replaces byte 7, the empty
// protocol's one-byte length, with the 16-bit and the 32-bit forms of length 1, followed by 'h' in
// UTF-16LE. The decoder accepts both, though the encoder would use the short form.
TEST(HandOff, LongListsAndLengthFormsOfOtherWritersAreRead)
{
    UpdateContext context;
    context.replacedPaths.assign(0xFFFF, L"a");
    const Bytes body = EncodeHandOffBody(context);
    const auto decoded = Decode(body);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->replacedPaths, context.replacedPaths);

    // A one-character protocol written with the 16-bit and the 32-bit length forms.
    for (const Bytes& length : {Bytes{0xFF, 0x01, 0x00}, Bytes{0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00}}) {
        Bytes other = EncodeHandOffBody(UpdateContext());
        other.erase(other.begin() + 7);
        other.insert(other.begin() + 7, length.begin(), length.end());
        other.insert(other.begin() + 7 + static_cast<long>(length.size()), {'h', 0});
        const auto read = Decode(other);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->serverConfig.protocol, L"h");
    }
}

// Each row damages a copy of a valid body, and every damage must make decoding fail. That covers
// truncation, trailing bytes, a missing or altered marker, lengths or counts running past the end,
// the 64-bit length form, a status out of range, a download cursor past its list and a backup
// cursor below -1. The last check shows the undamaged empty body decodes, so each failure comes
// from its damage.
TEST(HandOff, MalformedBodiesGiveNothing)
{
    const Bytes good = EncodeHandOffBody(*FullContext());
    const Bytes empty = EncodeHandOffBody(UpdateContext());
    // Offsets in the empty body: protocol at 4, the replaced paths' count at 64.
    const struct {
        const char* row;
        std::function<void(Bytes&)> damage;
        const Bytes* base;
    } cases[] = {
        {"nothing", [](Bytes& b) { b.clear(); }, &good},
        {"one byte short", [](Bytes& b) { b.pop_back(); }, &good},
        {"one byte over", [](Bytes& b) { b.push_back(0); }, &good},
        {"cut in a string", [](Bytes& b) { b.resize(40); }, &good},
        {"no marker (ANSI string)", [](Bytes& b) { b[4] = 0x00; }, &empty},
        {"broken marker", [](Bytes& b) { b[5] = 0xFD; }, &empty},
        {"string beyond the body", [](Bytes& b) { b[7] = 0xFE; }, &empty},
        {"16-bit length beyond the body", [](Bytes& b) { b.insert(b.begin() + 7, {0xFF, 0xFF}); b[9] = 0x7F; }, &empty},
        {"64-bit length", [](Bytes& b) {
             b.erase(b.begin() + 7);
             b.insert(b.begin() + 7, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x80});
         }, &empty},
        {"count beyond the body", [](Bytes& b) { b[64] = 0x10; }, &empty},
        {"32-bit count beyond the body", [](Bytes& b) {
             b[64] = 0xFF;
             b[65] = 0xFF;
             b.insert(b.begin() + 66, {0xFF, 0xFF, 0xFF, 0x7F});
         }, &empty},
        {"status no string", [](Bytes& b) { b[28] = 99; }, &empty},
        {"status beyond the strings", [](Bytes& b) { b[28] = LAST_STATUS + 1; }, &empty},
        {"download cursor beyond its list", [](Bytes& b) { b[b.size() - 8] = 1; }, &empty},
        {"backup cursor below -1", [](Bytes& b) { std::fill(b.end() - 4, b.end(), 0xFF); b[b.size() - 4] = 0xFE; }, &empty},
    };
    for (const auto& c : cases) {
        Bytes body = *c.base;
        c.damage(body);
        EXPECT_EQ(Decode(body), nullptr) << c.row;
    }
    EXPECT_NE(Decode(empty), nullptr);
}

// Each two-character string encodes to eight bytes, so the list alone reaches the limit. The
// decoder refuses the body by size even though it is well formed.
TEST(HandOff, BodiesBeyondTheLimitAreNotRead)
{
    UpdateContext context;
    context.downloadList.assign(MAX_HANDOFF_BODY / 8, std::wstring(2, L'x'));
    const Bytes body = EncodeHandOffBody(context);
    ASSERT_GT(body.size(), MAX_HANDOFF_BODY);
    EXPECT_EQ(Decode(body), nullptr);
}

// Case differences in a path still match, as "c:\SUITE\Program" shows. Appending to any one of the
// four paths makes the context foreign.
TEST(HandOff, ContextBelongsToTheProgramWhosePathsItNames)
{
    const auto own = FullContext();
    const auto received = FullContext();
    received->moduleDir = L"c:\\SUITE\\Program";
    EXPECT_TRUE(IsForProgram(*received, *own));
    for (std::wstring UpdateContext::*path :
         {&UpdateContext::workDir, &UpdateContext::moduleDir, &UpdateContext::exeName, &UpdateContext::suiteRoot}) {
        const auto foreign = FullContext();
        (*foreign).*path += L"x";
        EXPECT_FALSE(IsForProgram(*foreign, *own));
    }
}

} // namespace
