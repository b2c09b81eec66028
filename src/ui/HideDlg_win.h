// The updater's main window: hidden, it owns the run and its worker, shows the
// tray icon and the dialogs, and passes the user's answers back to the worker.
#pragma once
#include "engine/UpdateWorker_win.h"
#include "framework/Dialog_win.h"
#include "framework/WorkerThread_win.h"
#include "run/RunMode.h"
#include "run/UpdateContext.h"

#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>

// The restarts that hand a run on to another updater, which the program around
// the window makes.
class RunHandOver {
public:
    virtual ~RunHandOver() = default;
    // Without rights: an elevated copy that has agreed to `operate` takes the run.
    virtual void HandToElevatedCopy(const UpdateContext& context, int32_t operate) = 0;
    // After a self-update: the new updater takes the run.
    virtual void HandToNewUpdater(const UpdateContext& context) = 0;
};

class HideDlg : public Dialog {
public:
    // Takes the run; `propertyValue` and `propertyName` mark the window for a second start.
    HideDlg(std::unique_ptr<UpdateContext> context, const RunMode& mode, RunHandOver& handOver,
            HANDLE propertyValue, std::wstring propertyName);

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;

private:
    // Counts the handlers on the stack, so that a close asked for inside a nested
    // one is carried out once the outermost has returned.
    class HandlerScope;
    std::function<void()> Guarded(std::function<void()> handler);
    void Handle(UINT message, std::function<void(LPARAM)> handler);

    void UpdateTrayIcon(int iconId, UINT extraFlags);
    void HideBalloon();
    INT_PTR RunDialog(Dialog& dialog);
    INT_PTR ConfirmAbandon();

    void OnTrayNotify(UINT mouseMessage);
    void ShowTrayMenu();
    void OnActivateRequest();
    void OnShowUpdateList();
    std::wstring FetchUpdateList();
    void OnClose();
    void Shutdown();
    // While the suite's files are replaced, the session waits: false then.
    bool AllowSessionEnd();
    void ReleaseSession();

    // The poll; each handler returns false when the tick closed the window.
    void OnPoll();
    bool HandleStatus(const RunView& view);
    bool AskQuestion(const RunView& view);
    bool AskInstall(const RunView& view);
    void Answer(const RunView& view, int32_t answer);
    void ShowClosingNotice(const RunView& view);
    void CloseQuietly();
    void RestartUpdater();
    // Waits for the worker; gives up after a while unless the suite is being replaced.
    void JoinWorker();

    std::unique_ptr<UpdateContext> m_context;
    WorkerJob m_job;
    RunHandOver& m_handOver;
    HANDLE m_propertyValue;
    std::wstring m_propertyName;
    HICON m_icon;
    WorkerThread m_worker;
    NOTIFYICONDATAW m_notify{};
    Dialog* m_currentDialog = nullptr;
    int m_shownIcon = 0;
    bool m_exitLocked = false;
    bool m_holdingSession = false;
    int m_depth = 0;
    bool m_closePending = false;
    bool m_closed = false;
};
