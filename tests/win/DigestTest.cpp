/*
 * Checks the digest routines on files, on in-memory UTF-16 text and on a source that fails
 * partway. Expected hex strings are compared as wide text, and each error code is checked
 * alongside the output. File cases are written into a fresh scratch directory, then read back
 * through HelpReadFile. FailingSource plugs into the same HelpReadData interface to force a read
 * error after one byte.
 */
#include "engine/Digest_win.h"

#include "WinTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Helper that returns the digest text and reports the outcome through error. If the file cannot be
// opened, error takes the source's own code and the digest keeps its "unchanged" marker, so
// callers can see whether the output was touched.
std::wstring DigestOfFile(const std::wstring& path, DWORD& error)
{
    HelpReadFile source(path);
    std::wstring digest = L"unchanged";
    error = source.IsOpen() ? ComputeDigest(source, digest) : source.m_error;
    return digest;
}

TEST(Digest, FileContent)
{
    const ScratchDirectory scratch;
    struct Case {
        std::string content;
        const wchar_t* digest;
    };
    const Case cases[] = {
        {"abc", L"900150983cd24fb0d6963f7d28e17f72"},
        {"", L"d41d8cd98f00b204e9800998ecf8427e"},
        {std::string(1024, 'a'), L"c9a34cfc85d982698c6ac89f76071abd"}, // exactly one chunk
        {std::string(3000, 'a'), L"6ca003d00c9bb4569a4a27d751db7a89"},
    };
    for (const Case& c : cases) {
        WriteTextFile(scratch / L"data.bin", c.content);
        // Preset to a nonzero value so the zero check below proves that DigestOfFile wrote the
        // code.
        DWORD error = 0xdeadbeef;
        EXPECT_EQ(DigestOfFile(scratch / L"data.bin", error), c.digest) << c.content.size() << " bytes";
        EXPECT_EQ(error, 0u);
    }
}

TEST(Digest, BothDigestsInOneRead)
{
    const ScratchDirectory scratch;
    const struct {
        std::string content;
        const wchar_t* md5;
        const wchar_t* sha256;
    } cases[] = {
        {"abc", L"900150983cd24fb0d6963f7d28e17f72",
         L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(3000, 'a'), L"6ca003d00c9bb4569a4a27d751db7a89",
         L"556ac82f23f64d2f41b3fb3b9a171791364021aa95c0af6df9e2b5e1d88c8038"},
    };
    for (const auto& c : cases) {
        WriteTextFile(scratch / L"data.bin", c.content);
        HelpReadFile source(scratch / L"data.bin");
        std::wstring md5, sha256;
        // Preset so that the size check proves ComputeDigests wrote the byte count.
        uint64_t size = 0xdeadbeef;
        ASSERT_EQ(ComputeDigests(source, md5, sha256, size), 0u);
        EXPECT_EQ(md5, c.md5) << c.content.size();
        EXPECT_EQ(sha256, c.sha256) << c.content.size();
        EXPECT_EQ(size, c.content.size());
    }
}

TEST(Digest, TextLongerThanOneChunkIsItsUtf16Bytes)
{
    // 600 characters are 1200 bytes: two reads of the source.
    HelpReadString source(std::wstring(600, L'a'));
    std::wstring digest;
    EXPECT_EQ(ComputeDigest(source, digest), 0u);
    EXPECT_EQ(digest, L"aab426ee39e7d27ebc8c9dc6e7eb9df5");

    const ScratchDirectory scratch;
    // The same 600 wide characters are written as their raw 1200 bytes, so the file digest must
    // equal the string source's digest.
    WriteTextFile(scratch / L"text.bin", std::string(reinterpret_cast<const char*>(std::wstring(600, L'a').data()), 1200));
    DWORD error = 0;
    EXPECT_EQ(DigestOfFile(scratch / L"text.bin", error), digest);
}

TEST(Digest, MissingFileIsAnErrorAndLeavesTheOutputAlone)
{
    const ScratchDirectory scratch;
    DWORD error = 0;
    EXPECT_EQ(DigestOfFile(scratch / L"absent.bin", error), L"unchanged");
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Digest, StringSourceRefusesANullBuffer)
{
    HelpReadString source(L"abc");
    DWORD read = 0xdeadbeef;
    // A null buffer with a nonzero size fails and sets m_error, while a zero size succeeds and
    // reports zero bytes read.
    EXPECT_FALSE(source.Read(nullptr, 16, read));
    EXPECT_EQ(source.m_error, 998u);
    EXPECT_TRUE(source.Read(nullptr, 0, read));
    EXPECT_EQ(read, 0u);
}

// A source that fails after the first piece, as a file read can.
class FailingSource : public HelpReadData {
public:
    explicit FailingSource(DWORD error) : m_failError(error) {}
    // The first call hands back one byte and succeeds; every later call stores the configured code
    // in m_error and fails.
    bool Read(void* buffer, DWORD, DWORD& read) override
    {
        if (m_calls++ == 0) {
            static_cast<char*>(buffer)[0] = 'x';
            read = 1;
            return true;
        }
        m_error = m_failError;
        return false;
    }

private:
    DWORD m_failError;
    int m_calls = 0;
};

TEST(Digest, SourceFailureIsReportedNeverAsSuccess)
{
    std::wstring digest = L"unchanged";
    FailingSource withCode(ERROR_READ_FAULT);
    EXPECT_EQ(ComputeDigest(withCode, digest), static_cast<DWORD>(ERROR_READ_FAULT));
    // Here m_error is left at success, yet the result must still be a nonzero failure.
    FailingSource withoutCode(ERROR_SUCCESS);
    EXPECT_NE(ComputeDigest(withoutCode, digest), 0u);
    // After both failed runs the output string is still untouched.
    EXPECT_EQ(digest, L"unchanged");
}

} // namespace
