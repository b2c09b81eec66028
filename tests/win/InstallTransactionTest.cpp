// A new file is moved into the installation only while it is the file that was
// verified: checked once more through a handle that no writer may share.
#include "engine/InstallTransaction_win.h"

#include "WinTestSupport.h"

#include <gtest/gtest.h>

namespace {

// MD5 of "abc".
const std::string ABC_MD5 = "md5:900150983cd24fb0d6963f7d28e17f72";

// Each test starts from a work folder that holds a downloaded new.dll containing "abc" and an
// empty suite folder as the target, so by default the file matches ABC_MD5 and a test changes only
// what it needs.
class InstallTransactionTest : public testing::Test {
protected:
    void SetUp() override
    {
        CreateDirectoryW(Work().c_str(), nullptr);
        CreateDirectoryW(Suite().c_str(), nullptr);
        WriteTextFile(Downloaded(), "abc");
    }

    std::wstring Work() const { return m_scratch / L"work"; }
    std::wstring Suite() const { return m_scratch / L"suite"; }
    std::wstring Downloaded() const { return Work() + L"\\new.dll"; }
    std::wstring Installed() const { return Suite() + L"\\new.dll"; }

    // Installs the downloaded file, expected to have `digest`.
    bool Install(const std::string& digest)
    {
        InstallPlan plan;
        // The plan is a single move step from the work folder into the suite folder, and it
        // carries the digest the file must still have when it is moved.
        plan.steps.push_back({StepKind::Move, Downloaded(), Installed(), true, digest});
        plan.commitBegin = plan.commitEnd = 1;
        std::optional<InstallTransaction> install = InstallTransaction::Begin(Work(), plan);
        if (!install)
            return false;
        // The result comes from RunTo alone, so a failed step reports false to the test even
        // though RollBack then runs.
        const bool installed = install->RunTo(1);
        if (!installed)
            install->RollBack();
        else
            install->Finish();
        return installed;
    }

    ScratchDirectory m_scratch;
};

TEST_F(InstallTransactionTest, TheVerifiedFileIsMovedIn)
{
    EXPECT_TRUE(Install(ABC_MD5));
    EXPECT_EQ(ReadTextFile(Installed()), "abc");
}

TEST_F(InstallTransactionTest, AFileChangedAfterItsCheckStaysOut)
{
    // The file is rewritten after SetUp, so its MD5 no longer matches ABC_MD5; after the refusal
    // the download must still be in place with its changed contents.
    WriteTextFile(Downloaded(), "abd");
    EXPECT_FALSE(Install(ABC_MD5));
    EXPECT_FALSE(FileExists(Installed()));
    EXPECT_EQ(ReadTextFile(Downloaded()), "abd");
}

TEST_F(InstallTransactionTest, AFileSomeoneHoldsOpenForWritingStaysOut)
{
    // The writer shares read, write and delete access and leaves the contents at "abc", so the
    // digest would match; the install has to fail only because the checking handle cannot coexist
    // with an open writer.
    const UniqueFile writer(CreateFileW(Downloaded().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                        FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer);
    EXPECT_FALSE(Install(ABC_MD5));
    EXPECT_FALSE(FileExists(Installed()));
}

} // namespace
