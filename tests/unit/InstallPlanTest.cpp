#include "engine/InstallJournal.h"
#include "engine/InstallPlan.h"

#include "framework/Paths.h"
#include "framework/Text.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// A file system that knows each path in the letter case it gives.
class FakeFiles : public InstalledFiles {
public:
    FakeFiles(std::initializer_list<std::wstring> paths)
    {
        for (const std::wstring& path : paths)
            Add(path);
    }
    void Add(const std::wstring& path)
    {
        m_paths[ToLower(path)] = path;
        for (std::wstring folder = ParentPath(path); folder.size() > 2; folder = ParentPath(folder))
            m_paths.emplace(ToLower(folder), folder);
    }
    std::optional<std::wstring> Find(const std::wstring& path) const override
    {
        const auto found = m_paths.find(ToLower(path));
        if (found == m_paths.end())
            return std::nullopt;
        // As a directory search: the folder as asked, the name as it is.
        return JoinPath(ParentPath(path), FileNamePart(found->second));
    }

private:
    std::map<std::wstring, std::wstring> m_paths;
};

const std::string DIGEST = "md5:" + std::string(32, 'a');
const InstallInputs INPUTS{L"C:\\Suite",
                           L"C:\\Suite\\program",
                           L"C:\\Data",
                           L"C:\\Data\\5.0",
                           {{L"program\\corvane.exe", DIGEST},
                            {L"share\\fonts\\a.ttf", DIGEST},
                            {L"share\\new\\deep\\x.txt", DIGEST},
                            {L"SHARE\\FONTS\\A.TTF", DIGEST}}};

InstallStep Move(const std::wstring& from, const std::wstring& to, bool free, const std::string& digest = "")
{
    return {StepKind::Move, from, to, free, digest};
}

TEST(InstallPlan, EveryStepInItsOrder)
{
    const FakeFiles files{L"C:\\Suite\\program\\corvane.exe", L"C:\\Suite\\program\\brisklet.exe",
                          L"C:\\Suite\\share\\Fonts\\A.TTF", L"C:\\Suite\\program\\upversion.ini",
                          L"C:\\Suite\\program\\code_list.txt"};
    const InstallPlan plan = PlanInstall(INPUTS, files);
    const std::vector<InstallStep> expected = {
        // The start programs are disabled.
        Move(L"C:\\Suite\\program\\corvane.exe", L"C:\\Suite\\program\\corvane.exe.backup", true),
        Move(L"C:\\Suite\\program\\brisklet.exe", L"C:\\Suite\\program\\brisklet.exe.backup", true),
        // Backups, from where each file is, under the name it has.
        Move(L"C:\\Suite\\program\\corvane.exe.backup", L"C:\\Data\\old\\program\\corvane.exe", false),
        Move(L"C:\\Suite\\share\\fonts\\A.TTF", L"C:\\Data\\old\\share\\fonts\\a.ttf", false),
        // The new files, a start program under its disabled name, in new folders made outermost first.
        Move(L"C:\\Data\\5.0\\program\\corvane.exe", L"C:\\Suite\\program\\corvane.exe.backup", true, DIGEST),
        Move(L"C:\\Data\\5.0\\share\\fonts\\a.ttf", L"C:\\Suite\\share\\fonts\\a.ttf", true, DIGEST),
        {StepKind::MakeDir, L"C:\\Suite\\share\\new", L"", false, ""},
        {StepKind::MakeDir, L"C:\\Suite\\share\\new\\deep", L"", false, ""},
        Move(L"C:\\Data\\5.0\\share\\new\\deep\\x.txt", L"C:\\Suite\\share\\new\\deep\\x.txt", true, DIGEST),
        // The commit.
        Move(L"C:\\Suite\\program\\upversion.ini", L"C:\\Data\\old-version\\upversion.ini", false),
        Move(L"C:\\Suite\\program\\code_list.txt", L"C:\\Data\\old-version\\code_list.txt", false),
        Move(L"C:\\Data\\upversion.ini", L"C:\\Suite\\program\\upversion.ini", true),
        Move(L"C:\\Data\\code_list.txt", L"C:\\Suite\\program\\code_list.txt", true),
        // After it.
        {StepKind::Delete, L"C:\\Data\\old\\program\\corvane.exe", L"", false, ""},
        {StepKind::Delete, L"C:\\Data\\old\\share\\fonts\\a.ttf", L"", false, ""},
        {StepKind::Delete, L"C:\\Data\\old-version\\upversion.ini", L"", false, ""},
        {StepKind::Delete, L"C:\\Data\\old-version\\code_list.txt", L"", false, ""},
        {StepKind::Enable, L"C:\\Suite\\program\\corvane.exe.backup", L"C:\\Suite\\program\\corvane.exe", false, ""},
        {StepKind::Enable, L"C:\\Suite\\program\\brisklet.exe.backup", L"C:\\Suite\\program\\brisklet.exe", false, ""},
    };
    ASSERT_EQ(plan.steps.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(plan.steps[i], expected[i]) << "step " << i;
    EXPECT_EQ(plan.backupBegin, 2u);
    EXPECT_EQ(plan.installBegin, 4u);
    EXPECT_EQ(plan.commitBegin, 9u);
    EXPECT_EQ(plan.commitEnd, 13u);
}

TEST(InstallPlan, ADisabledStartProgramIsBackedUpFromItsDisabledName)
{
    const FakeFiles files{L"C:\\Suite\\program\\corvane.exe.backup", L"C:\\Suite\\share\\fonts\\a.ttf"};
    const InstallPlan plan = PlanInstall(INPUTS, files);
    EXPECT_EQ(plan.backupBegin, 0u) << "nothing to disable";
    EXPECT_EQ(plan.steps[0], Move(L"C:\\Suite\\program\\corvane.exe.backup", L"C:\\Data\\old\\program\\corvane.exe", false));
    // No version files installed: none saved.
    EXPECT_EQ(plan.steps[plan.commitBegin], Move(L"C:\\Data\\upversion.ini", L"C:\\Suite\\program\\upversion.ini", true));
}

TEST(InstallJournal, ThePlanAndItsProgressComeBack)
{
    const FakeFiles files{L"C:\\Suite\\program\\corvane.exe", L"C:\\Suite\\share\\Fonts\\A.TTF"};
    const InstallPlan plan = PlanInstall(INPUTS, files);
    std::vector<uint8_t> journal = EncodeJournalPlan(plan);
    const std::optional<JournalRecord> fresh = DecodeJournal(journal);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->plan.steps, plan.steps);
    EXPECT_EQ(fresh->plan.commitEnd, plan.commitEnd);
    EXPECT_EQ(fresh->done, 0u);
    for (size_t done : {1u, 2u, 3u}) {
        const std::vector<uint8_t> progress = EncodeJournalProgress(done);
        journal.insert(journal.end(), progress.begin(), progress.end());
    }
    EXPECT_EQ(DecodeJournal(journal)->done, 3u);
    // A record cut short by the end of the process is not read.
    journal.resize(journal.size() - 3);
    EXPECT_EQ(DecodeJournal(journal)->done, 2u);
    EXPECT_FALSE(DecodeJournal(journal)->undoneFrom);
    // Records written after it follow the complete ones.
    journal.resize(DecodeJournal(journal)->completeBytes);
    // A rollback, from the step that was under way.
    for (size_t undone : {3u, 2u, 1u}) {
        const std::vector<uint8_t> progress = EncodeJournalRollback(undone);
        journal.insert(journal.end(), progress.begin(), progress.end());
    }
    EXPECT_EQ(DecodeJournal(journal)->undoneFrom, 1u);
    EXPECT_EQ(DecodeJournal(journal)->done, 2u);
}

TEST(InstallJournal, AnIncompleteOrForeignJournalIsNotRead)
{
    const InstallPlan plan = PlanInstall(INPUTS, FakeFiles{L"C:\\Suite\\program\\corvane.exe"});
    const std::vector<uint8_t> good = EncodeJournalPlan(plan);
    const auto withText = [&](const std::wstring& text) {
        std::vector<uint8_t> bytes = good;
        for (wchar_t c : text) {
            bytes.push_back(static_cast<uint8_t>(c));
            bytes.push_back(0);
        }
        return bytes;
    };
    const struct {
        const char* row;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"plan cut before its end", std::vector<uint8_t>(good.begin(), good.end() - 10)},
        {"progress beyond the plan", withText(L"done\t999\r\n")},
        {"progress going back", withText(L"done\t3\r\ndone\t2\r\n")},
        {"a rollback beyond the steps done", withText(L"done\t2\r\nundone\t4\r\n")},
        {"a rollback going forward", withText(L"done\t3\r\nundone\t2\r\nundone\t3\r\n")},
        {"progress after a rollback began", withText(L"done\t2\r\nundone\t2\r\ndone\t3\r\n")},
        {"something else", withText(L"rm -rf\r\n")},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(DecodeJournal(c.bytes)) << c.row;
}

TEST(InstallJournal, APlanStaysInsideTheSuiteAndTheWorkingFolder)
{
    const InstallPlan plan = PlanInstall(INPUTS, FakeFiles{L"C:\\Suite\\program\\corvane.exe"});
    EXPECT_TRUE(StaysWithin(plan, L"C:\\Suite", L"C:\\Data"));
    EXPECT_TRUE(StaysWithin(plan, L"c:\\suite", L"C:\\DATA"));
    for (const wchar_t* outside : {L"C:\\Windows\\system32\\x.dll", L"C:\\Suite\\..\\Windows\\x.dll", L"C:\\SuiteX\\a",
                                   L"C:\\Suite\\a\\.\\b", L"C:\\Suite\\\\a", L"C:\\Suite/a", L"C:\\Suite"}) {
        InstallPlan changed = plan;
        changed.steps[0].to = outside;
        EXPECT_FALSE(StaysWithin(changed, L"C:\\Suite", L"C:\\Data")) << testing::PrintToString(std::wstring(outside));
    }
}

} // namespace
