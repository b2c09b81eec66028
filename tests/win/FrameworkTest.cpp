/*
 * Exercises the window and threading helpers by driving them with real messages, waits and
 * threads. RecordingDialog registers command, message and timer handlers in its constructor, and
 * each handler appends to events, so the tests can check the order of delivery. The modeless test
 * sends messages synchronously and then drains the queue. The modal test can only arm its timer
 * once the window exists. The Event and WorkerThread tests share a manual-reset event, which holds
 * the worker until the test releases it.
 */
#include "framework/Dialog_win.h"
#include "framework/Event_win.h"
#include "framework/WorkerThread_win.h"

#include "TestDialogIds.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr UINT WM_TEST_PING = WM_APP + 1;
constexpr UINT_PTR TEST_TIMER = 7;

// Records what its message map delivers; ends itself from its timer.
class RecordingDialog : public Dialog {
public:
    RecordingDialog() : Dialog(IDD_TEST_DIALOG)
    {
        // Handlers are registered in the constructor, before Create or DoModal makes the window.
        OnCommand(IDC_ACT_BUTTON, [this] { events.push_back("act"); });
        OnMessage(WM_TEST_PING, [this](WPARAM wParam, LPARAM) {
            events.push_back("ping " + std::to_string(wParam));
            // This value becomes the SendMessageW result checked in the modeless test.
            return 42;
        });
        OnTimer(TEST_TIMER, [this] {
            events.push_back("timer");
            // The timer is killed before ending the dialog, so "timer" is recorded once, as the
            // modal test expects.
            KillTimer(Window(), TEST_TIMER);
            EndDialog(endResult);
        });
    }

    std::vector<std::string> events;
    INT_PTR endResult = 77;

protected:
    BOOL OnInitDialog() override
    {
        events.push_back("init");
        return TRUE;
    }
    void OnOK() override
    {
        events.push_back("ok");
        // Calls the base handler so the dialog still closes; the test then sees a null Window().
        Dialog::OnOK();
    }
};

// Drains every queued message so that work posted while closing runs before the checks.
void PumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

TEST(Dialog, ModelessDialogDispatchesItsMessageMap)
{
    RecordingDialog dialog;
    ASSERT_TRUE(dialog.Create());
    ASSERT_NE(dialog.Window(), nullptr);
    SendMessageW(dialog.Window(), WM_COMMAND, MAKEWPARAM(IDC_ACT_BUTTON, BN_CLICKED), 0);
    EXPECT_EQ(SendMessageW(dialog.Window(), WM_TEST_PING, 5, 0), 42);
    SendMessageW(dialog.Window(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    PumpMessages();
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"init", "act", "ping 5", "ok"}));
    EXPECT_EQ(dialog.Window(), nullptr); // OK destroys a modeless dialog
}

TEST(Dialog, ModalDialogEndsWithTheResultOfItsTimer)
{
    // Arm the timer from inside the modal loop, once the window exists.
    class TimedDialog : public RecordingDialog {
    protected:
        BOOL OnInitDialog() override
        {
            // A 50 ms timer; when it fires, its handler ends the modal loop with endResult.
            SetTimer(Window(), TEST_TIMER, 50, nullptr);
            return RecordingDialog::OnInitDialog();
        }
    } timed;
    timed.endResult = 1234;
    EXPECT_EQ(timed.DoModal(), 1234);
    EXPECT_EQ(timed.events, (std::vector<std::string>{"init", "timer"}));
}

TEST(Dialog, MissingTemplateFailsToOpen)
{
    class Orphan : public Dialog {
    public:
        Orphan() : Dialog(9999) {}
    } orphan;
    // Template id 9999 does not resolve, so DoModal returns -1 and Create returns false.
    EXPECT_EQ(orphan.DoModal(), -1);
    EXPECT_FALSE(orphan.Create());
}

TEST(Event, AutoResetWakesOneWait)
{
    const Event event(EventReset::Auto);
    ASSERT_TRUE(event.IsValid());
    EXPECT_FALSE(event.Wait(0));
    event.Signal();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0)); // reset by the first wait
}

TEST(WorkerThread, RunsAtItsPriorityAndIsJoined)
{
    struct Shared {
        // Manual reset, so the single Signal also satisfies the worker's wait.
        Event go{EventReset::Manual};
        int priority = 0;
        int result = 0;
    } shared;
    WorkerThread worker;
    ASSERT_TRUE(worker.Start(
        [](void* parameter) -> DWORD {
            auto* state = static_cast<Shared*>(parameter);
            // Read on the worker thread itself, before it blocks.
            state->priority = GetThreadPriority(GetCurrentThread());
            state->go.Wait();
            state->result = 99;
            return 0;
        },
        &shared, THREAD_PRIORITY_LOWEST));
    EXPECT_TRUE(worker.IsRunning());
    // Times out because the worker is still blocked on go.
    EXPECT_FALSE(worker.Join(50));
    shared.go.Signal();
    EXPECT_TRUE(worker.Join(5000));
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(shared.result, 99);
    EXPECT_EQ(shared.priority, THREAD_PRIORITY_LOWEST);
}

} // namespace
