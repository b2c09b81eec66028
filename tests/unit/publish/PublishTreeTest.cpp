/*
 * Runs RunPublishCommand end to end on real folders under the system temp directory. The
 * PublishTree fixture writes a small release, runs the build, verify, keygen and repoint commands
 * with captured output streams, and inspects the written tree. Tests cover the file list and
 * upversion.ini written, token reuse from a previous list, tampering that verify catches, signed
 * manifests, compressed files and patches against an earlier tree, refused releases that leave
 * nothing behind, and usage errors. PublishTreePointer adds two key pairs and helpers for the
 * signed release pointer. Exit codes are 0 for success, 1 for a refusal and 2 for bad arguments.
 */
#include "Encoder.h"
#include "FileWork.h"
#include "IniText.h"
#include "PublishCommand.h"
#include "Signing.h"
#include "engine/FileList.h"
#include "engine/ReleaseManifest.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// List digests expected for the fixture's three-byte file holding abc and for its empty file.
const std::string ABC_MD5 = "900150983cd24fb0d6963f7d28e17f72";
const std::string EMPTY_MD5 = "d41d8cd98f00b204e9800998ecf8427e";

// Parent folders are created first so a test can write anywhere in a fresh tree. Binary mode keeps
// CRLF as given.
void Write(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string Read(const fs::path& path)
{
    // Binary mode returns the bytes as stored, so CRLF line ends and signatures compare exactly.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class PublishTree : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep concurrent runs and different tests in separate
        // folders. remove_all clears whatever an interrupted earlier run left there.
        m_root = fs::temp_directory_path() / ("publish-test-" + std::to_string(::getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        // The release holds the updater, an upversion.ini with server and version sections, a
        // stale code_list.txt that build must replace, a three-byte program file, an empty file
        // and a name with a space.
        Write(Release() / "program/morvex.exe", "updater");
        Write(Release() / "program/upversion.ini", "[server]\r\nprotocol=http://\r\nhost=old.example\r\ndirectory=/u\r\n"
                                                   "[version]\r\nupdater=1\r\nofficer=4.0\r\n");
        Write(Release() / "program/code_list.txt", "stale list\r\n");
        Write(Release() / "program/corvane.exe", "abc");
        Write(Release() / "share/fonts/empty.ttf", "");
        Write(Release() / "share/Read Me.txt", "hello");
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path Release() const { return m_root / "release"; }
    fs::path Out() const { return m_root / "tree"; }

    // Builds Release() into Out() with updater version 2.1 and the given suite version, then the
    // extra options.
    int Publish(std::vector<std::string> extra = {}, const std::string& suiteVersion = "5.0")
    {
        std::vector<std::string> arguments = {"build", "--release", Release().string(), "--out", Out().string(),
                                              "--suite-version", suiteVersion, "--updater-version", "2.1"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return Run(arguments);
    }

    int Run(const std::vector<std::string>& arguments)
    {
        // Both streams are cleared first, so a message search sees only the latest command.
        m_out.str("");
        m_err.str("");
        return RunPublishCommand(arguments, m_out, m_err, false);
    }

    // Lower-cased list path to its entry.
    std::map<std::string, FileListEntry> PublishedList() const
    {
        std::map<std::string, FileListEntry> entries;
        std::istringstream lines(Read(Out() / "program/code_list.txt"));
        std::string line;
        while (std::getline(lines, line)) {
            const std::optional<FileListEntry> entry = ParseListLine(line);
            EXPECT_TRUE(entry) << line;
            if (entry)
                entries[entry->path] = *entry;
        }
        return entries;
    }

    // Nothing but the release (and what a test put there itself) lies in the test folder.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_root))
            if (entry.path().filename() != "release")
                names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path m_root;
    std::ostringstream m_out;
    std::ostringstream m_err;
};

// --server key=value replaces host and adds port, while protocol and directory survive. The list
// holds no updater file, sorts by bytes (so "Read Me" precedes "fonts") and gives every file the
// suite version as token. Notes.txt is added by build.
TEST_F(PublishTree, WritesTheWholeTreeThatVerifies)
{
    ASSERT_EQ(Publish({"--server", "host=new.example", "--server", "port=8080"}), 0) << m_err.str();
    EXPECT_EQ(Read(Out() / "program/morvex.exe"), "updater");
    EXPECT_EQ(Read(Out() / "share/Read Me.txt"), "hello");
    EXPECT_TRUE(fs::is_regular_file(Out() / "program/Notes.txt"));

    const std::string list = Read(Out() / "program/code_list.txt");
    EXPECT_EQ(list, ABC_MD5 + "\tprogram\\corvane.exe\t5.0\r\n" +
                        "5d41402abc4b2a76b9719d911017c592\tshare\\Read Me.txt\t5.0\r\n" +
                        EMPTY_MD5 + "\tshare\\fonts\\empty.ttf\t5.0\r\n");

    const std::vector<IniSection> upversion = ParseIni(Read(Out() / "program/upversion.ini"));
    EXPECT_EQ(FindIniValue(upversion, "version", "updater"), "2.1");
    EXPECT_EQ(FindIniValue(upversion, "version", "officer"), "5.0");
    EXPECT_EQ(FindIniValue(upversion, "server", "protocol"), "http://");
    EXPECT_EQ(FindIniValue(upversion, "server", "host"), "new.example");
    EXPECT_EQ(FindIniValue(upversion, "server", "port"), "8080");
    EXPECT_EQ(FindIniValue(upversion, "server", "directory"), "/u");

    EXPECT_EQ(Run({"verify", "--tree", Out().string()}), 0) << m_err.str();
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"tree"});
    // Unsigned: no manifest, and no pointer to one.
    for (const char* name : {"release.manifest", "release.pointer", "release.pointer.sig"})
        EXPECT_FALSE(fs::exists(Out() / "program" / name)) << name;
}

// The first build at 4.0 gives every file token 4.0. After one file changes and one is added, the
// 5.0 build with --previous gives those two 5.0 while unchanged files keep 4.0. The updater itself
// never enters the list.
TEST_F(PublishTree, UnchangedFilesKeepThePreviousToken)
{
    ASSERT_EQ(Publish({}, "4.0"), 0) << m_err.str();
    const fs::path previous = m_root / "previous_code_list.txt";
    fs::copy_file(Out() / "program/code_list.txt", previous);
    Write(Release() / "program/corvane.exe", "changed");
    Write(Release() / "share/new.txt", "new");

    ASSERT_EQ(Publish({"--previous", previous.string()}, "5.0"), 0) << m_err.str();
    const auto list = PublishedList();
    EXPECT_EQ(list.at("program\\corvane.exe").token, "5.0");
    EXPECT_EQ(list.at("share\\new.txt").token, "5.0");
    EXPECT_EQ(list.at("share\\Read Me.txt").token, "4.0");
    EXPECT_EQ(list.at("share\\fonts\\empty.ttf").token, "4.0");
    EXPECT_EQ(list.count("program\\morvex.exe"), 0u);
}

// Verify reports every problem in one run and exits 1: a changed digest, a listed file that is
// missing, and an upversion.ini without a decimal updater or any officer.
TEST_F(PublishTree, VerifyFindsWhatIsWrong)
{
    ASSERT_EQ(Publish(), 0) << m_err.str();
    Write(Out() / "share/Read Me.txt", "tampered");
    fs::remove(Out() / "program/corvane.exe");
    Write(Out() / "program/upversion.ini", "[version]\r\nupdater=two\r\n");
    EXPECT_EQ(Run({"verify", "--tree", Out().string()}), 1);
    const std::string report = m_err.str();
    EXPECT_NE(report.find("share\\Read Me.txt\" has digest"), std::string::npos) << report;
    EXPECT_NE(report.find("program\\corvane.exe\" is listed but missing"), std::string::npos) << report;
    EXPECT_NE(report.find("no decimal [version] updater"), std::string::npos) << report;
    EXPECT_NE(report.find("no [version] officer"), std::string::npos) << report;
}

// keygen writes a .key readable only by its owner and a .pub, and refuses to overwrite. The signed
// manifest, unlike the list, covers the updater files and the list itself by SHA-256 and size.
TEST_F(PublishTree, SignedManifestRoundTripAndWhatVerifyFinds)
{
    const fs::path key = m_root / "keys" / "vendor";
    fs::create_directories(key.parent_path());
    ASSERT_EQ(Run({"keygen", "--out", key.string()}), 0) << m_err.str();
    EXPECT_EQ(fs::status(fs::path(key).concat(".key")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Run({"keygen", "--out", key.string()}), 1) << "a key is never overwritten";
    ASSERT_EQ(Publish({"--key", fs::path(key).concat(".key").string(), "--expires", "30"}), 0) << m_err.str();

    const std::optional<ReleaseManifest> manifest = ParseManifest(Read(Out() / "program/release.manifest"));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->product, "TarnvelOffice");
    EXPECT_EQ(manifest->suiteVersion, "5.0");
    EXPECT_EQ(manifest->updaterVersion, "2.1");
    // expires lies 30 days past sequence: 30 × 86400 = 2592000 seconds.
    EXPECT_EQ(manifest->expires - manifest->sequence, 30u * 24 * 60 * 60);
    for (const char* path : {"program\\morvex.exe", "program\\upversion.ini", "program\\code_list.txt",
                             "program\\Notes.txt", "program\\corvane.exe", "share\\Read Me.txt"})
        EXPECT_TRUE(manifest->Find(path)) << path;
    EXPECT_EQ(manifest->Find("program\\corvane.exe")->sha256,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"); // "abc"
    EXPECT_EQ(manifest->Find("program\\upversion.ini")->size, fs::file_size(Out() / "program/upversion.ini"));
    const std::string pub = fs::path(key).concat(".pub").string();
    EXPECT_EQ(Run({"verify", "--tree", Out().string(), "--pub", pub}), 0) << m_err.str();

    // A file changed with its MD5 in the list: the list verifies, the manifest does not.
    Write(Out() / "share/Read Me.txt", "HELLO");
    const std::string list = Read(Out() / "program/code_list.txt");
    // Swapping in the new content's MD5 keeps the list consistent, so only the manifest's SHA-256
    // can catch the change.
    Write(Out() / "program/code_list.txt",
          list.substr(0, list.find("5d41402abc4b2a76b9719d911017c592")) + "eb61eead90e3b899c6bcbe27ac581660" +
              list.substr(list.find("5d41402abc4b2a76b9719d911017c592") + 32));
    EXPECT_EQ(Run({"verify", "--tree", Out().string(), "--pub", pub}), 1);
    EXPECT_NE(m_err.str().find("\"share\\Read Me.txt\" is not the file the manifest signs"), std::string::npos)
        << m_err.str();

    // Another key's signature, and a changed manifest.
    const fs::path other = m_root / "keys" / "other";
    ASSERT_EQ(Run({"keygen", "--out", other.string()}), 0);
    EXPECT_EQ(Run({"verify", "--tree", Out().string(), "--pub", fs::path(other).concat(".pub").string()}), 1);
    EXPECT_NE(m_err.str().find("release.manifest: the signature does not match"), std::string::npos) << m_err.str();
    // The signature covers the whole manifest text, so even one appended line fails it.
    Write(Out() / "program/release.manifest", Read(Out() / "program/release.manifest") + "file\tx\t1\t" +
                                                  std::string(64, '0') + "\n");
    EXPECT_EQ(Run({"verify", "--tree", Out().string(), "--pub", pub}), 1);
    EXPECT_NE(m_err.str().find("release.manifest: the signature does not match"), std::string::npos) << m_err.str();
}

// About 200 KB of words that compress well; `mark` changes a few bytes.
std::string Library(const std::string& mark)
{
    // Words take at most 5000 forms and every eleventh word ends a line, so the text compresses
    // well. The mark sits at byte 50000, so two versions differ only there and a patch between
    // them stays tiny.
    std::string text;
    for (int i = 0; text.size() < 200000; ++i)
        text += "word" + std::to_string(i * 7919 % 5000) + (i % 11 == 0 ? "\n" : " ");
    return text.substr(0, 50000) + mark + text.substr(50000);
}

// The 4.0 tree is built signed. The 5.0 build with --delta-from and two jobs then writes
// release.sources, signed and tied to the manifest by its SHA-256, listing compressed .zst files
// and .zpatch patches against the earlier files. A release file already named taken.dll.zst keeps
// its content and is never used as a source name. A five-byte file gets no .zst.
TEST_F(PublishTree, PatchesAndCompressedFilesAreSignedAndVerifiedAgainstTheirBases)
{
    const fs::path key = m_root / "keys" / "vendor";
    fs::create_directories(key.parent_path());
    ASSERT_EQ(Run({"keygen", "--out", key.string()}), 0) << m_err.str();
    const std::string privateKey = fs::path(key).concat(".key").string();
    const std::string pub = fs::path(key).concat(".pub").string();
    Write(Release() / "share/big.dll", Library("4.0"));
    Write(Release() / "share/taken.dll", Library("taken"));
    Write(Release() / "share/taken.dll.zst", "a file of the release holds the compressed file's name");
    const fs::path earlier = m_root / "tree-4.0";
    ASSERT_EQ(Run({"build", "--release", Release().string(), "--out", earlier.string(), "--suite-version", "4.0",
                   "--updater-version", "2.1", "--key", privateKey}), 0) << m_err.str();
    Write(Release() / "share/big.dll", Library("5.0"));
    ASSERT_EQ(Publish({"--key", privateKey, "--delta-from", earlier.string(), "--jobs", "2"}), 0) << m_err.str();

    const std::optional<ReleaseSources> sources = ParseSources(Read(Out() / "program/release.sources"));
    ASSERT_TRUE(sources);
    EXPECT_EQ(sources->manifestSha256, Sha256Of(Read(Out() / "program/release.manifest")));
    std::map<std::string, const ReleaseSource*> byName;
    for (const ReleaseSource& source : sources->sources)
        byName[source.sourcePath] = &source;
    const std::string baseSha256 = Sha256Of(Read(earlier / "share/big.dll"));
    // A patch is named after its path and the first 16 hex digits of its base's SHA-256.
    const std::string patchName = "share\\big.dll." + baseSha256.substr(0, 16) + ".zpatch";
    ASSERT_TRUE(byName.count("share\\big.dll.zst") && byName.count(patchName)) << Read(Out() / "program/release.sources");
    EXPECT_EQ(byName[patchName]->baseSha256, baseSha256);
    EXPECT_LT(byName[patchName]->size, 200u);
    // The compressed big.dll must be below 90% of 200000 bytes, 180000.
    EXPECT_LT(byName["share\\big.dll.zst"]->size, 200000u * 9 / 10);
    EXPECT_FALSE(byName.count("share\\taken.dll.zst") && byName["share\\taken.dll.zst"]->path == "share\\taken.dll")
        << "a file of the release is never overwritten by a source";
    EXPECT_EQ(Read(Out() / "share/taken.dll.zst"), "a file of the release holds the compressed file's name");
    EXPECT_EQ(byName.count("share\\Read Me.txt.zst"), 0u) << "five bytes do not compress";
    EXPECT_EQ(Run({"verify", "--tree", Out().string(), "--pub", pub, "--delta-from", earlier.string()}), 0)
        << m_err.str();

    // What verify finds, each on the tree as published.
    const auto resign = [&](ReleaseSources changed) {
        const std::string text = FormatSources(changed);
        std::string problem;
        const std::optional<std::vector<uint8_t>> signature = Sign(text, privateKey, problem);
        Write(Out() / "program/release.sources", text);
        Write(Out() / "program/release.sources.sig", std::string(signature->begin(), signature->end()));
    };
    // Writes new patch bytes and updates their size and SHA-256 in the signed sources, so verify
    // passes those checks and must find the deeper fault.
    const auto replacePatch = [&](const std::string& bytes) {
        Write(Out() / RemoteNameOf(patchName), bytes);
        ReleaseSources changed = *sources;
        for (ReleaseSource& source : changed.sources) {
            if (source.sourcePath == patchName) {
                source.size = bytes.size();
                source.sha256 = Sha256Of(bytes);
            }
        }
        resign(changed);
    };
    const std::string other = Library("6.0");
    const struct {
        const char* name;
        std::function<void()> spoil;
        std::vector<std::string> extra;
        const char* message;
    } cases[] = {
        {"no base given", [] {}, {}, "is in no --delta-from release"},
        {"other bytes", [&] { Write(Out() / RemoteNameOf(patchName), "other bytes"); }, {"--delta-from", earlier},
         "is not the file the sources sign"},
        {"larger than the file", [&] { replacePatch(std::string(250000, 'x')); }, {"--delta-from", earlier},
         "is not smaller than share\\big.dll"},
        {"another file's patch", [&] { replacePatch(MakePatch(Read(earlier / "share/big.dll"), other, 3)->bytes); },
         {"--delta-from", earlier}, "does not reproduce share\\big.dll"},
        {"unsigned", [&] { Write(Out() / "program/release.sources", Read(Out() / "program/release.sources") + "x"); },
         {"--delta-from", earlier}, "release.sources: "},
    };
    // Each row first restores the published patch and sources, so spoils never stack.
    const std::string published = Read(Out() / RemoteNameOf(patchName));
    for (const auto& row : cases) {
        replacePatch(published);
        resign(*sources);
        row.spoil();
        std::vector<std::string> arguments = {"verify", "--tree", Out().string(), "--pub", pub};
        arguments.insert(arguments.end(), row.extra.begin(), row.extra.end());
        EXPECT_EQ(Run(arguments), 1) << row.name;
        EXPECT_NE(m_err.str().find(row.message), std::string::npos) << row.name << ": " << m_err.str();
    }
}

// Each row calls SetUp again, which clears the folder and rewrites the release, and then spoils
// it. The refused build must exit 1 with the row's message and leave nothing but the release, and,
// for the link case, its outside file. The case row adds "read me.TXT" beside "Read Me.txt", a
// pair that only letter case tells apart.
TEST_F(PublishTree, BadReleasesAreRefusedAndNothingIsWritten)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& release, const fs::path& root)> spoil;
        std::vector<std::string> extra;
        std::string updaterVersion;
        const char* message;
    };
    const Case cases[] = {
        {"tab", [](auto& r, auto&) { Write(r / "share/a\tb.txt", "x"); }, {}, "2.1", "TAB, CR or LF"},
        {"carriage return", [](auto& r, auto&) { Write(r / "share/a\rb.txt", "x"); }, {}, "2.1", "TAB, CR or LF"},
        {"line feed", [](auto& r, auto&) { Write(r / "share/a\nb.txt", "x"); }, {}, "2.1", "TAB, CR or LF"},
        {"not ascii", [](auto& r, auto&) { Write(r / "share/\xE5\xAD\x97.txt", "x"); }, {}, "2.1", "not plain ASCII"},
        {"link out", [](auto& r, auto& root) {
             Write(root / "outside.txt", "x");
             fs::create_symlink(root / "outside.txt", r / "share/link.txt");
         }, {}, "2.1", "leaves the release folder"},
        {"dangling link", [](auto& r, auto&) { fs::create_symlink("/nonexistent/x", r / "share/link.txt"); },
         {}, "2.1", "leaves the release folder"},
        {"case collision", [](auto& r, auto&) { Write(r / "share/read me.TXT", "x"); }, {}, "2.1", "one file on Windows"},
        {"no updater", [](auto& r, auto&) { fs::remove(r / "program/morvex.exe"); }, {}, "2.1", "no program/morvex.exe"},
        {"updater version", [](auto&, auto&) {}, {}, "2.1b", "not a decimal number"},
        {"server key", [](auto&, auto&) {}, {"--server", "hostname=x"}, "2.1", "the keys are"},
        {"unreadable previous", [](auto&, auto&) {}, {"--previous", "/nonexistent/list"}, "2.1", "cannot read"},
        {"missing earlier release", [](auto&, auto&) {}, {"--key", "k", "--delta-from", "/nonexistent/tree"}, "2.1",
         "the earlier release /nonexistent/tree does not exist"},
    };
    for (const Case& c : cases) {
        SetUp();
        c.spoil(Release(), m_root);
        std::vector<std::string> arguments = {"build", "--release", Release().string(), "--out", Out().string(),
                                              "--suite-version", "5.0", "--updater-version", c.updaterVersion};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(Run(arguments), 1) << c.name;
        EXPECT_NE(m_err.str().find(c.message), std::string::npos) << c.name << ": " << m_err.str();
        const std::vector<std::string> leftovers = Leftovers();
        EXPECT_TRUE(leftovers.empty() || leftovers == std::vector<std::string>{"outside.txt"})
            << c.name << ": " << testing::PrintToString(leftovers);
    }
}

TEST_F(PublishTree, OutputMustNotOverlapTheRelease)
{
    // An output folder inside the release, equal to it, or containing it is refused. The release
    // stays whole and no tree appears inside it.
    for (const fs::path& out : {Release() / "tree", Release(), m_root}) {
        EXPECT_EQ(Run({"build", "--release", Release().string(), "--out", out.string(), "--suite-version", "5.0",
                       "--updater-version", "2"}), 1) << out;
        EXPECT_NE(m_err.str().find("output folder"), std::string::npos) << m_err.str();
    }
    EXPECT_FALSE(fs::exists(Release() / "tree"));
    EXPECT_TRUE(fs::exists(Release() / "program/morvex.exe"));
}

// A failed 5.0 build leaves the earlier tree's list as it was. Once the bad name is gone the build
// replaces the tree, and only "tree" remains in the folder.
TEST_F(PublishTree, FailedBuildLeavesThePreviousTreeAlone)
{
    ASSERT_EQ(Publish({}, "4.0"), 0) << m_err.str();
    const std::string before = Read(Out() / "program/code_list.txt");
    Write(Release() / "share/bad\tname", "x");
    EXPECT_EQ(Publish({}, "5.0"), 1);
    EXPECT_EQ(Read(Out() / "program/code_list.txt"), before);
    fs::remove(Release() / "share/bad\tname");
    EXPECT_EQ(Publish({}, "5.0"), 0);
    EXPECT_NE(Read(Out() / "program/code_list.txt"), before);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"tree"});
}

// Trees signed with a key of the test's own, and their pointers.
class PublishTreePointer : public PublishTree {
protected:
    // Runs the base SetUp, then generates the vendor and other key pairs under keys. An ASSERT
    // failing here ends the test.
    void SetUp() override
    {
        PublishTree::SetUp();
        for (const char* name : {"vendor", "other"}) {
            const fs::path base = m_root / "keys" / name;
            fs::create_directories(base.parent_path());
            ASSERT_EQ(Run({"keygen", "--out", base.string()}), 0) << m_err.str();
        }
    }

    // Key gives a private key file, Pub gives the vendor's public key and Program gives the tree's
    // program folder.
    std::string Key(const char* name = "vendor") const { return (m_root / "keys" / name).string() + ".key"; }
    std::string Pub() const { return (m_root / "keys" / "vendor.pub").string(); }
    fs::path Program() const { return Out() / "program"; }

    // Builds signed with the vendor key. The default publication time, 100 seconds ago, is taken
    // anew on each call.
    int PublishSigned(std::vector<std::string> extra = {}, uint64_t published = Now() - 100)
    {
        extra.insert(extra.end(), {"--key", Key(), "--published", std::to_string(published)});
        return Publish(extra);
    }
    // Repoints the tree with the vendor key unless another key file is given.
    int Repoint(std::vector<std::string> extra = {}, const std::string& key = "")
    {
        std::vector<std::string> arguments = {"repoint", "--tree", Out().string(), "--key", key.empty() ? Key() : key};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return Run(arguments);
    }
    int Verify() { return Run({"verify", "--tree", Out().string(), "--pub", Pub()}); }

    static uint64_t Now() { return static_cast<uint64_t>(std::time(nullptr)); }

    // A pointer that does not parse fails the test and yields a default pointer so the test can go
    // on.
    ReleasePointer PointerNow() const
    {
        const std::optional<ReleasePointer> pointer = ParsePointer(Read(Program() / "release.pointer"));
        EXPECT_TRUE(pointer) << Read(Program() / "release.pointer");
        return pointer.value_or(ReleasePointer());
    }
    // Writes `text` as the tree's pointer, signed by `key`.
    void SignPointer(const std::string& text, const std::string& key) const
    {
        std::string problem;
        const std::optional<std::vector<uint8_t>> signature = Sign(text, key, problem);
        ASSERT_TRUE(signature) << problem;
        Write(Program() / "release.pointer", text);
        Write(Program() / "release.pointer.sig", std::string(signature->begin(), signature->end()));
    }
    // Every file of the tree and its content.
    std::map<std::string, std::string> Files(bool withPointer = true) const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(Out())) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && (withPointer || name.rfind("release.pointer", 0) != 0))
                files[fs::relative(entry.path(), Out()).string()] = Read(entry.path());
        }
        return files;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& file : Files())
            names.push_back(file.first);
        return names;
    }
};

// The built pointer carries the rollout, delay and report path given, shares sequence and expiry
// with the manifest, names it by size and SHA-256, and verifies with the vendor key. Each repoint
// then changes only the options it is given, raises the sequence to at least the clock at start,
// keeps the expiry, and leaves every other file byte for byte.
TEST_F(PublishTreePointer, BuildSignsAPointerToTheManifestAndRepointChangesOnlyIt)
{
    const uint64_t start = Now();
    ASSERT_EQ(PublishSigned({"--rollout", "1", "--start-delay", "600", "--report", "/updates/report"}), 0)
        << m_err.str();
    const std::string manifestText = Read(Program() / "release.manifest");
    const ReleaseManifest manifest = ParseManifest(manifestText).value_or(ReleaseManifest());
    const ReleasePointer built = PointerNow();
    EXPECT_EQ(built.rolloutPercent, 1u);
    EXPECT_EQ(built.startDelaySeconds, 600u);
    EXPECT_EQ(built.reportPath, "/updates/report");
    EXPECT_EQ(built.sequence, manifest.sequence);
    EXPECT_EQ(built.expires, manifest.expires);
    EXPECT_TRUE(PointerNamesManifest(built, manifest, manifestText.size(), Sha256Of(manifestText)));
    const std::string signature = Read(Program() / "release.pointer.sig");
    std::string problem;
    EXPECT_TRUE(VerifySignature(Read(Program() / "release.pointer"),
                                std::vector<uint8_t>(signature.begin(), signature.end()), Pub(), problem)) << problem;
    ASSERT_EQ(Verify(), 0) << m_err.str();
    EXPECT_NE(m_out.str().find("its pointer: rollout 1%, start delay 600 s, reports to /updates/report"),
              std::string::npos) << m_out.str();

    // Each repoint changes what it is told, keeps the rest, and re-signs the pointer alone.
    const std::map<std::string, std::string> others = Files(false);
    const std::vector<std::string> before = Names();
    const struct {
        const char* name;
        std::vector<std::string> extra;
        uint32_t rollout;
        uint32_t delay;
        std::string report;
    } steps[] = {
        {"a wider share", {"--rollout", "10"}, 10, 600, "/updates/report"},
        {"no delay, reports elsewhere", {"--start-delay", "0", "--report", "/r/report"}, 10, 0, "/r/report"},
        {"no reports", {"--no-report"}, 10, 0, ""},
        {"the whole share", {"--rollout", "100", "--start-delay", "86400"}, 100, 86400, ""},
        {"halted", {"--rollout", "0"}, 0, 86400, ""},
    };
    ReleasePointer last = built;
    for (const auto& step : steps) {
        ASSERT_EQ(Repoint(step.extra), 0) << step.name << ": " << m_err.str();
        const ReleasePointer now = PointerNow();
        EXPECT_EQ(now.rolloutPercent, step.rollout) << step.name;
        EXPECT_EQ(now.startDelaySeconds, step.delay) << step.name;
        EXPECT_EQ(now.reportPath, step.report) << step.name;
        EXPECT_GT(now.sequence, last.sequence) << step.name;
        EXPECT_GE(now.sequence, start) << step.name;
        EXPECT_EQ(now.expires, built.expires) << step.name;
        EXPECT_EQ(Verify(), 0) << step.name << ": " << m_err.str();
        last = now;
    }
    EXPECT_EQ(Files(false), others);
    EXPECT_EQ(Names(), before) << "no temporary file is left";

    // A life of its own, from now.
    ASSERT_EQ(Repoint({"--expires", "30"}), 0) << m_err.str();
    EXPECT_GE(PointerNow().expires, start + 30 * 24 * 60 * 60);
    EXPECT_LE(PointerNow().expires, Now() + 30 * 24 * 60 * 60);
}

TEST_F(PublishTreePointer, RepointFollowsTheLastSequenceWhenTheClockIsNotAhead)
{
    // A published time of 4000000000 puts the sequence past the clock. Repoint then counts on from
    // the last sequence: 4000000001, then 4000000002.
    const uint64_t future = 4000000000;
    ASSERT_EQ(PublishSigned({}, future), 0) << m_err.str();
    EXPECT_EQ(PointerNow().sequence, future);
    for (const uint64_t expected : {future + 1, future + 2}) {
        ASSERT_EQ(Repoint(), 0) << m_err.str();
        EXPECT_EQ(PointerNow().sequence, expected);
    }
}

TEST_F(PublishTreePointer, VerifyAndRepointRefuseAWrongPointerAndRepointWritesNothing)
{
    // Builds a spoil that edits one field of the current pointer and re-signs it with the named
    // key, so only the targeted check fails.
    const auto resigned = [&](const std::function<void(ReleasePointer&)>& change, const char* key = "vendor") {
        return [this, change, key] {
            ReleasePointer pointer = PointerNow();
            change(pointer);
            SignPointer(FormatPointer(pointer), Key(key));
        };
    };
    const struct {
        const char* name;
        std::function<void()> spoil;
        std::vector<std::string> repoint;
        const char* verifyMessage; // none: verify passes
        const char* repointMessage;
    } cases[] = {
        {"no pointer at all (an older tree)", [&] {
             fs::remove(Program() / "release.pointer");
             fs::remove(Program() / "release.pointer.sig");
         }, {}, nullptr, "has no program/release.pointer"},
        {"no signature", [&] { fs::remove(Program() / "release.pointer.sig"); }, {},
         "program/release.pointer.sig is missing", "program/release.pointer.sig is missing"},
        {"a signature alone", [&] { fs::remove(Program() / "release.pointer"); }, {},
         "program/release.pointer is missing", "program/release.pointer is missing"},
        {"changed after signing", [&] {
             const std::string text = Read(Program() / "release.pointer");
             const size_t rollout = text.find("rollout\t");
             Write(Program() / "release.pointer",
                   text.substr(0, rollout) + "rollout\t50\n" + text.substr(text.find('\n', rollout) + 1));
         }, {}, "release.pointer: the signature does not match", "release.pointer: the signature does not match"},
        {"signed by another key", resigned([](ReleasePointer&) {}, "other"), {},
         "release.pointer: the signature does not match", "release.pointer: the signature does not match"},
        {"not a pointer", [&] { SignPointer("morvex release pointer 1\n", Key()); }, {},
         "the pointer is not well-formed", "the pointer is not well-formed"},
        {"another manifest's", resigned([](ReleasePointer& p) { p.manifestSha256 = std::string(64, '0'); }), {},
         "names another manifest", "names another manifest"},
        {"another suite version", resigned([](ReleasePointer& p) { p.suiteVersion = "5.1"; }), {},
         "names another manifest", "names another manifest"},
        {"an expired pointer", resigned([](ReleasePointer& p) { p.expires = Now() - 1; }), {}, nullptr,
         "the pointer expired on"},
        {"a life beyond the manifest's", [] {}, {"--expires", "400"}, nullptr, "would outlive its manifest"},
        {"an expired release", [&] { ASSERT_EQ(PublishSigned({}, Now() - 400 * 24 * 60 * 60), 0); }, {}, nullptr,
         "the release expired on"},
        {"another key", [] {}, {"--key", Key("other")}, nullptr, "release.manifest: the signature does not match"},
    };
    for (const auto& c : cases) {
        // Each row starts from a fresh signed build over the previous tree.
        ASSERT_EQ(PublishSigned(), 0) << m_err.str();
        c.spoil();
        EXPECT_EQ(Verify(), c.verifyMessage ? 1 : 0) << c.name << ": " << m_err.str();
        if (c.verifyMessage) {
            EXPECT_NE(m_err.str().find(c.verifyMessage), std::string::npos) << c.name << ": " << m_err.str();
        }
        const std::map<std::string, std::string> spoilt = Files();
        std::vector<std::string> arguments = {"repoint", "--tree", Out().string()};
        // The vendor key is added only when the row does not give its own --key.
        if (std::find(c.repoint.begin(), c.repoint.end(), "--key") == c.repoint.end())
            arguments.insert(arguments.end(), {"--key", Key()});
        arguments.insert(arguments.end(), c.repoint.begin(), c.repoint.end());
        EXPECT_EQ(Run(arguments), 1) << c.name;
        EXPECT_NE(m_err.str().find(c.repointMessage), std::string::npos) << c.name << ": " << m_err.str();
        // The tree must be byte for byte as the spoil left it, so a refused repoint writes
        // nothing.
        EXPECT_EQ(Files(), spoilt) << c.name;
    }
}

TEST_F(PublishTree, UsageErrors)
{
    // Exit code 2 marks bad arguments: no command, an unknown command, a missing required option,
    // unreadable --color or --jobs values, and a --server value without '='.
    EXPECT_EQ(Run({}), 2);
    EXPECT_EQ(Run({"publish"}), 2);
    EXPECT_EQ(Run({"build", "--release", Release().string()}), 2);
    EXPECT_NE(m_err.str().find("--out is required"), std::string::npos);
    EXPECT_EQ(Run({"verify", "--tree"}), 2);
    EXPECT_EQ(Run({"verify", "--tree", Out().string(), "--color", "x"}), 2);
    EXPECT_EQ(Run({"verify", "--tree", Out().string(), "--jobs", "many"}), 2);
    EXPECT_EQ(Run({"build", "--release", "r", "--out", "o", "--suite-version", "1", "--updater-version", "1",
                   "--server", "novalue"}), 2);
    const std::vector<std::string> build = {"build", "--release", "r", "--out", "o", "--suite-version", "1",
                                            "--updater-version", "1"};
    // --delta-from and --level need --key. The level must be a number no greater than 22, and
    // level 0 excludes --delta-from.
    const std::vector<std::vector<std::string>> wrongSources = {
        {"--delta-from", "old"}, {"--level", "3"}, {"--key", "k", "--level", "23"},
        {"--key", "k", "--level", "fast"}, {"--key", "k", "--level", "0", "--delta-from", "old"}};
    for (const std::vector<std::string>& extra : wrongSources) {
        std::vector<std::string> arguments = build;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        EXPECT_EQ(Run(arguments), 2) << testing::PrintToString(extra);
    }
    EXPECT_EQ(Run({"verify", "--tree", "t", "--delta-from", "old"}), 2) << "patches are checked with the key";

    const std::vector<std::string> signedBuild = {"build", "--release", "r", "--out", "o", "--suite-version", "1",
                                                  "--updater-version", "1", "--key", "k"};
    const std::vector<std::string> repoint = {"repoint", "--tree", "t", "--key", "k"};
    const auto with = [](std::vector<std::string> arguments, const std::vector<std::string>& extra) {
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    };
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } pointerErrors[] = {
        {with(signedBuild, {"--rollout", "101"}),
         "--rollout needs the share of installations in percent, from 0 to 100"},
        {with(signedBuild, {"--rollout", "-1"}), "--rollout needs"},
        {with(signedBuild, {"--rollout", "ten"}), "--rollout needs"},
        {with(signedBuild, {"--start-delay", "86401"}), "--start-delay needs seconds from 0 to 86400"},
        {with(signedBuild, {"--report", "updates/report"}), "--report needs an absolute URL path"},
        {with(signedBuild, {"--report", "/updates/report?x=1"}), "--report needs an absolute URL path"},
        {with(signedBuild, {"--report", "/a b"}), "--report needs an absolute URL path"},
        {with(signedBuild, {"--report", "/" + std::string(256, 'r')}), "--report needs an absolute URL path"},
        {with(signedBuild, {"--report", ""}), "--report needs an absolute URL path"},
        {with(signedBuild, {"--no-report"}), "unknown option --no-report"},
        {with(build, {"--rollout", "10"}), "need --key: they go into the signed pointer"},
        {with(build, {"--report", "/updates/report"}), "need --key"},
        {{"repoint", "--tree", "t"}, "--key is required"},
        {{"repoint", "--key", "k"}, "--tree is required"},
        {with(repoint, {"--report", "/r", "--no-report"}), "--report and --no-report exclude each other"},
        {with(repoint, {"--expires", "0"}), "--expires needs a number of days"},
        {with(repoint, {"--start-delay", "1d"}), "--start-delay needs"},
        {{"report"}, "--log is required"},
        {{"report", "--log", "l", "--path", "report"}, "--path needs an absolute URL path"},
    };
    for (const auto& row : pointerErrors) {
        EXPECT_EQ(Run(row.arguments), 2) << testing::PrintToString(row.arguments);
        EXPECT_NE(m_err.str().find(row.message), std::string::npos) << m_err.str();
    }
}

} // namespace
