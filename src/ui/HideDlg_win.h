// The updater's main window: hidden, it owns the run and its worker, shows the
// tray icon and the dialogs, and passes the user's answers back to the worker.
#pragma once
#include "app/CommandLine.h"
#include "engine/UpdateContext.h"
#include "framework/Dialog_win.h"
#include "framework/Event_win.h"
#include "framework/WorkerThread_win.h"

#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>

class HideDlg : public Dialog {
public:
    // Takes the run; `propertyValue` and `propertyName` mark the window for a second start.
    HideDlg(std::unique_ptr<UpdateContext> context, HANDLE propertyValue, std::wstring propertyName,
            const CMyCommandLineInfo& cmdInfo);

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

    // The poll: false when the tick closed the window.
    void OnPoll();
    bool HandleStatus(int32_t status);
    bool AskQuestion(int32_t status);
    bool AskInstall();
    void Answer(LONG answer);
    void ShowClosingNotice(int32_t status);
    void CloseQuietly();
    void RestartUpdater();

    std::unique_ptr<UpdateContext> m_context;
    HANDLE m_propertyValue;
    std::wstring m_propertyName;
    CMyCommandLineInfo m_cmdInfo;
    HICON m_icon;
    std::optional<Event> m_answerEvent;
    WorkerThread m_worker;
    NOTIFYICONDATAW m_notify{};
    Dialog* m_currentDialog = nullptr;
    int m_shownIcon = 0;
    bool m_exitLocked = false;
    int m_depth = 0;
    bool m_closePending = false;
    bool m_closed = false;
};
