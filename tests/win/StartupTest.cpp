// Whole starts of the updater, installed in a scratch folder with its own data directories.
#include "app/SingleInstance_win.h"
#include "config/InstallLayout.h"
#include "framework/Ini_win.h"

#include "WinTestSupport.h"

#include <gtest/gtest.h>

namespace {

class InstalledUpdater : public testing::Test {
protected:
    void SetUp() override
    {
        m_profile = L"morvex-startup-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(++s_installations);
        ASSERT_TRUE(CreateDirectoryW((m_scratch / L"suite").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(ProgramDir().c_str(), nullptr));
        ASSERT_TRUE(CopyFileW(BuiltUpdaterPath().c_str(), Updater().c_str(), FALSE)) << BuiltUpdaterPath();
        WriteTextFile(ProgramDir() + L"\\bootstrap.ini",
                      "[Bootstrap]\r\nUserInstallation=$ORIGIN/" + Narrow(m_profile) + "\r\n");
        RemoveDataDirs(); // left by an earlier run of the tests
    }

    void TearDown() override { RemoveDataDirs(); }

    void RemoveDataDirs() const
    {
        RemoveTree(UserDataDirFor(m_profile));
        RemoveTree(WorkDirFor(m_profile));
    }

    std::wstring ProgramDir() const { return m_scratch / L"suite\\program"; }
    std::wstring Updater() const { return ProgramDir() + L"\\morvex.exe"; }
    std::wstring UpdateLog() const { return UserDataDirFor(m_profile) + L"\\updatelog.ini"; }
    std::wstring InstanceKey() const { return InstanceKeyFor(ProgramDir()); }

    int Start(const std::wstring& arguments) const
    {
        return RunAndWait(L"\"" + Updater() + L"\" " + arguments);
    }

    static std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

private:
    static inline int s_installations = 0;
    ScratchDirectory m_scratch;
    std::wstring m_profile;
};

TEST_F(InstalledUpdater, AutomaticRunsOncePerSystemStart)
{
    ASSERT_EQ(Start(L"-mod=auto"), 0);
    ASSERT_TRUE(FileExists(UpdateLog()));
    EXPECT_EQ(ReadIniValue(UpdateLog(), L"RunTime", L"BootTime").text.size(), 16u);
    EXPECT_EQ(ReadIniValue(UpdateLog(), L"RunTime", L"RunTime").text.size(), 16u);

    // A second automatic start before the next system start leaves the file alone.
    WriteIniValue(UpdateLog(), L"RunTime", L"RunTime", L"marker");
    const std::string before = ReadTextFile(UpdateLog());
    ASSERT_EQ(Start(L"-mod=auto"), 0);
    EXPECT_EQ(ReadTextFile(UpdateLog()), before);
}

TEST_F(InstalledUpdater, AutomaticRunIsDueAfterAnotherSystemStart)
{
    ASSERT_EQ(Start(L"-mod=auto"), 0); // makes the data directory and the file
    for (const wchar_t* stored : {L"2001-01-01-00-00", L"2024-13-01-00-00", L"garbage", L""}) {
        WriteIniValue(UpdateLog(), L"RunTime", L"BootTime", stored);
        WriteIniValue(UpdateLog(), L"RunTime", L"RunTime", L"marker");
        ASSERT_EQ(Start(L"-mod=auto"), 0);
        EXPECT_NE(ReadIniValue(UpdateLog(), L"RunTime", L"RunTime").text, L"marker") << stored;
    }
}

TEST_F(InstalledUpdater, SecondInstanceEndsUnlessItIsARestart)
{
    const InstanceMutex running(InstanceKey());
    ASSERT_TRUE(running.IsValid());
    ASSERT_EQ(Start(L"-mod=manual"), 0);
    EXPECT_FALSE(FileExists(UpdateLog()));
    ASSERT_EQ(Start(L"-mod=auto -restart"), 0);
    EXPECT_TRUE(FileExists(UpdateLog()));
}

TEST_F(InstalledUpdater, SecondManualStartActivatesTheRunningOne)
{
    const InstanceMutex running(InstanceKey());
    ASSERT_TRUE(running.IsValid());
    // The running updater's window carries the instance key.
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"RunningUpdater";
    RegisterClassW(&windowClass);
    const HWND window = CreateWindowW(L"RunningUpdater", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
    SetPropW(window, InstanceKey().c_str(), running.Handle());

    auto activations = [window] {
        int count = 0;
        MSG message;
        while (PeekMessageW(&message, window, WM_ACTIVATE_UPDATER, WM_ACTIVATE_UPDATER, PM_REMOVE))
            ++count;
        return count;
    };
    ASSERT_EQ(Start(L"-mod=auto"), 0);
    EXPECT_EQ(activations(), 0);
    ASSERT_EQ(Start(L"-mod=manual"), 0);
    EXPECT_EQ(activations(), 1);
    DestroyWindow(window);
}

} // namespace
