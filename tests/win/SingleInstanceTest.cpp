#include "app/SingleInstance_win.h"

#include "WinTestSupport.h"

#include <gtest/gtest.h>

#include <cwctype>

namespace {

TEST(InstanceKey, DigestOfTheUpperCasedDirectory)
{
    EXPECT_EQ(InstanceKeyFor(L"C:\\Suite\\Program"), L"07906c7c8c1c0a657837465862081ceb");
    EXPECT_EQ(InstanceKeyFor(L"c:\\suite\\program"), InstanceKeyFor(L"C:\\SUITE\\PROGRAM"));
    EXPECT_NE(InstanceKeyFor(L"C:\\Suite\\Program"), InstanceKeyFor(L"D:\\Suite\\Program"));
}

TEST(InstanceKey, RunningProgramKeyIsLowerCaseHex)
{
    const std::wstring key = ComputeInstanceKey();
    ASSERT_EQ(key.size(), 32u);
    for (wchar_t c : key)
        EXPECT_TRUE(std::iswdigit(c) || (c >= L'a' && c <= L'f')) << key;
}

TEST(InstanceMutex, SecondOpenSeesTheFirst)
{
    const std::wstring key = InstanceKeyFor(L"C:\\mutex-test");
    const InstanceMutex first(key);
    ASSERT_TRUE(first.IsValid());
    EXPECT_FALSE(first.ExistedBefore());
    const InstanceMutex second(key);
    ASSERT_TRUE(second.IsValid());
    EXPECT_TRUE(second.ExistedBefore());
}

// A top-level window that records the activation requests it receives.
class ActivationTarget {
public:
    explicit ActivationTarget(const std::wstring& propertyName)
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &ActivationTarget::Procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"ActivationTarget";
        RegisterClassW(&windowClass);
        m_window = CreateWindowW(L"ActivationTarget", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        if (!propertyName.empty())
            SetPropW(m_window, propertyName.c_str(), reinterpret_cast<HANDLE>(0x1234));
    }
    ~ActivationTarget() { DestroyWindow(m_window); }

    // Pumps this thread's messages for a while; true when an activation arrived.
    bool ReceivedActivation(DWORD milliseconds = 500)
    {
        const DWORD start = GetTickCount();
        MSG message;
        while (GetTickCount() - start < milliseconds) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.hwnd == m_window && message.message == WM_ACTIVATE_UPDATER)
                    return true;
                DispatchMessageW(&message);
            }
            Sleep(10);
        }
        return false;
    }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    HWND m_window = nullptr;
};

TEST(Activation, ReachesTheWindowCarryingTheKey)
{
    const std::wstring key = InstanceKeyFor(L"C:\\activation-test");
    ActivationTarget target(key);
    EXPECT_TRUE(ActivateRunningInstance(key));
    EXPECT_TRUE(target.ReceivedActivation());
}

TEST(Activation, IgnoresWindowsWithoutTheKey)
{
    ActivationTarget other(InstanceKeyFor(L"C:\\another-installation"));
    ActivationTarget plain(L"");
    EXPECT_FALSE(ActivateRunningInstance(InstanceKeyFor(L"C:\\activation-absent")));
    EXPECT_FALSE(other.ReceivedActivation(100));
}

} // namespace
