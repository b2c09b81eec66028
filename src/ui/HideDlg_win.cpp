/*
 * Runs the updater's hidden main window. It starts the update worker on a thread, polls the shared
 * channel every half second, and turns each status the worker publishes into a tray icon change, a
 * modal dialog or the end of the run. Answers go back through the channel, keyed by the question
 * id the worker set. Handlers are wrapped so that a close asked for inside a nested handler, such
 * as a modal loop entered from a poll, waits until the stack has unwound. Closing stops the
 * worker, removes the tray icon, and then joins or abandons the thread.
 */
#include "ui/HideDlg_win.h"

#include "config/InstallLayout.h"
#include "engine/ReleaseTrust_win.h"
#include "framework/ResourceString_win.h"
#include "framework/SystemFunction_win.h"
#include "run/RunTrace_win.h"
#include "ui/MessageDialogs_win.h"
#include "ui/Placement_win.h"
#include "ui/ProgressDlg_win.h"
#include "ui/ResourceIds.h"
#include "ui/StatusTable.h"
#include "ui/WindowMessages.h"

#include <shlobj.h>

#include <cwchar>

namespace {

constexpr UINT_PTR TIMER_POLL = 1;
// Each poll is one-shot: OnPoll kills the timer and rearms it, so 500 ms is the gap after a tick
// has finished, not a fixed rate.
constexpr UINT POLL_MS = 500;
constexpr UINT BALLOON_MS = 3000;
// Time given to the program opened on the notes before the temporary file is deleted.
constexpr DWORD NOTES_OPEN_WAIT_MS = 2000;
// Release notes longer than this are not notes.
constexpr uint64_t NOTES_MAX_BYTES = 4 << 20;
// How long a closing window waits for a worker told to stop, unless the suite is being replaced.
constexpr DWORD WORKER_STOP_WAIT_MS = 3000;
constexpr UINT TRAY_ID = IDI_TRAY_APP;

// Lets UniqueHandle destroy the popup menu when ShowTrayMenu returns.
struct MenuTraits {
    using Handle = HMENU;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle menu) { DestroyMenu(menu); }
};

// Copies at most TRAY_TEXT_LENGTH characters and then terminates, so `field` must hold
// TRAY_TEXT_LENGTH + 1 characters; longer text is cut, not rejected.
void CopyTrayText(wchar_t* field, const std::wstring& text)
{
    wcsncpy(field, text.substr(0, TRAY_TEXT_LENGTH).c_str(), TRAY_TEXT_LENGTH);
    field[TRAY_TEXT_LENGTH] = L'\0';
}

// The notice that ends the run at `view`'s status.
std::unique_ptr<Dialog> ClosingNoticeFor(const RunView& view, HWND parent)
{
    // Statuses without a case fall to the self-closing condition notice, including
    // IDS_UNKNOWN_CONDITION, which is published when the worker cannot start.
    switch (view.status) {
    case IDS_ALREADY_LATEST:
        return std::make_unique<LastDlg>(parent);
    case IDS_UPDATER_UPDATE_FAILED:
        return std::make_unique<UpdaterErrDlg>(parent);
    case IDS_DOWNLOAD_FAILED:
        return std::make_unique<DownloadErrDlg>(parent);
    case IDS_REMOVE_OLD_FILES_FAILED:
        return std::make_unique<RemoveOldErrDlg>(parent);
    case IDS_SUITE_CHECK_FAILED:
        return std::make_unique<OfficeRunningErrDlg>(parent);
    case IDS_DISABLE_SUITE_FAILED:
        return std::make_unique<DisableOfficeErrDlg>(parent);
    case IDS_ENABLE_SUITE_FAILED:
        return std::make_unique<EnableOfficeErrDlg>(parent);
    case IDS_RELEASE_REFUSED:
        return std::make_unique<ReleaseRefusedDlg>(parent);
    case IDS_CERTIFICATE_REFUSED:
        return std::make_unique<CertificateRefusedDlg>(parent);
    case IDS_SERVER_BUSY:
        // Only the busy notice reads view.progress, which it takes as the minutes to wait.
        return std::make_unique<ServerBusyDlg>(parent, view.progress);
    case IDS_UPDATE_SUCCEEDED:
        return std::make_unique<SuccessDlg>(parent);
    default: // the run could not start: no network, no server, no version
        return std::make_unique<ErrConditionDlg>(parent);
    }
}

} // namespace

class HideDlg::HandlerScope {
public:
    // Counts up on entry. The destructor counts down and, when the outermost handler leaves with a
    // close pending and the window still open, posts WM_CLOSE so that the close runs on an unwound
    // stack.
    explicit HandlerScope(HideDlg& window) : m_window(window) { ++m_window.m_depth; }
    ~HandlerScope()
    {
        if (--m_window.m_depth == 0 && m_window.m_closePending && !m_window.m_closed)
            PostMessageW(m_window.Window(), WM_CLOSE, 0, 0);
    }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    HideDlg& m_window;
};

// m_job holds a raw pointer to the context this window owns, so JoinWorker must keep the context
// alive when it leaves the worker running. Every handler except WM_QUERYENDSESSION runs inside a
// HandlerScope.
HideDlg::HideDlg(std::unique_ptr<UpdateContext> context, const RunMode& mode, RunHandOver& handOver,
                 HANDLE propertyValue, std::wstring propertyName)
    : Dialog(IDD_MAIN),
      m_context(std::move(context)),
      m_job{m_context.get(), mode, {}},
      m_handOver(handOver),
      m_propertyValue(propertyValue),
      m_propertyName(std::move(propertyName)),
      m_icon(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TRAY_APP)))
{
    OnTimer(TIMER_POLL, Guarded([this] { OnPoll(); }));
    // Exit from the tray menu asks for confirmation first, unless a stop has already been
    // requested.
    OnCommand(ID_TRAY_EXIT, Guarded([this] {
        if (ConfirmAbandon() == IDOK)
            PostMessageW(Window(), WM_CLOSE, 0, 0);
    }));
    Handle(WM_TRAY_NOTIFY, [this](LPARAM mouseMessage) { OnTrayNotify(static_cast<UINT>(mouseMessage)); });
    Handle(WM_CLOSE, [this](LPARAM) { OnClose(); });
    Handle(WM_ACTIVATE_UPDATER, [this](LPARAM) { OnActivateRequest(); });
    Handle(WM_SHOW_UPDATE_LIST, [this](LPARAM) { OnShowUpdateList(); });
    // Returning FALSE from WM_QUERYENDSESSION refuses the end of the session.
    OnMessage(WM_QUERYENDSESSION, [this](WPARAM, LPARAM) -> LRESULT { return AllowSessionEnd() ? TRUE : FALSE; });
}

// Wraps a timer or command handler so that the depth count covers it.
std::function<void()> HideDlg::Guarded(std::function<void()> handler)
{
    return [this, handler = std::move(handler)] {
        HandlerScope scope(*this);
        handler();
    };
}

void HideDlg::Handle(UINT message, std::function<void(LPARAM)> handler)
{
    // Message handlers receive only lParam and always return 0.
    OnMessage(message, [this, handler = std::move(handler)](WPARAM, LPARAM lParam) {
        HandlerScope scope(*this);
        handler(lParam);
        return 0;
    });
}

BOOL HideDlg::OnInitDialog()
{
    SendMessageW(Window(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    SendMessageW(Window(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
    // The version-2 size carries the balloon fields UpdateTrayIcon fills. The icon itself is not
    // added until a status first asks for one.
    m_notify.cbSize = NOTIFYICONDATAW_V2_SIZE;
    m_notify.hWnd = Window();
    m_notify.uID = TRAY_ID;
    m_notify.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_notify.uCallbackMessage = WM_TRAY_NOTIFY;
    // A worker that cannot start ends the run as an unknown condition.
    if (!m_worker.Start(UpdateWorker, &m_job, THREAD_PRIORITY_LOWEST))
        m_context->channel.Publish(IDS_UNKNOWN_CONDITION);
    SetPropW(Window(), m_propertyName.c_str(), m_propertyValue);
    // The first poll picks up whatever the worker, or the failed start, has published.
    SetTimer(Window(), TIMER_POLL, POLL_MS, nullptr);
    return TRUE;
}

// Shows, changes or, for iconId 0, deletes the tray icon. extraFlags, such as NIF_INFO for a
// balloon, apply to this call only, because the saved flags are restored at the end.
void HideDlg::UpdateTrayIcon(int iconId, UINT extraFlags)
{
    const UINT flags = m_notify.uFlags;
    m_notify.uFlags |= extraFlags;
    if (iconId == 0) {
        Shell_NotifyIconW(NIM_DELETE, &m_notify);
        m_shownIcon = 0;
    } else {
        m_notify.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconId));
        const RunView view = m_context->channel.Read();
        const std::wstring text = TrayText(LoadResourceString(static_cast<UINT>(view.status)), view.progress);
        const std::wstring title = LoadResourceString(IDS_APP_TITLE);
        CopyTrayText(m_notify.szTip, text);
        CopyTrayText(m_notify.szInfo, text);
        // An empty title resource falls back to the status text.
        CopyTrayText(m_notify.szInfoTitle, title.empty() ? text : title);
        // The first showing adds the icon and sets its version; later ones only modify it.
        // m_shownIcon records which icon is up, and OnTrayNotify reads it.
        if (m_shownIcon == 0) {
            m_notify.uVersion = NOTIFYICON_VERSION;
            Shell_NotifyIconW(NIM_ADD, &m_notify);
            Shell_NotifyIconW(NIM_SETVERSION, &m_notify);
        } else {
            Shell_NotifyIconW(NIM_MODIFY, &m_notify);
        }
        m_shownIcon = iconId;
    }
    m_notify.uFlags = flags;
}

// Sending NIF_INFO with an empty balloon text removes a balloon that is on screen. The old text is
// then put back so the next update still has it.
void HideDlg::HideBalloon()
{
    const UINT flags = m_notify.uFlags;
    const std::wstring text = m_notify.szInfo;
    m_notify.uFlags = NIF_INFO;
    m_notify.szInfo[0] = L'\0';
    Shell_NotifyIconW(NIM_MODIFY, &m_notify);
    m_notify.uFlags = flags;
    CopyTrayText(m_notify.szInfo, text);
}

// Keeps one modal dialog at a time by telling an earlier one to close first. Afterwards
// m_currentDialog is cleared only if it still points here, since a handler run inside this modal
// loop may have replaced or cleared it.
INT_PTR HideDlg::RunDialog(Dialog& dialog)
{
    if (m_currentDialog)
        SendMessageW(m_currentDialog->Window(), WM_CLOSE, 0, 0);
    m_currentDialog = &dialog;
    // A tray menu left open would stay behind the topmost dialog.
    EndMenu();
    HideBalloon();
    const INT_PTR result = dialog.DoModal();
    if (m_currentDialog == &dialog)
        m_currentDialog = nullptr;
    return result;
}

INT_PTR HideDlg::ConfirmAbandon()
{
    // After a stop request, for example from WM_CLOSE, abandoning needs no confirmation.
    if (m_context->channel.StopRequested())
        return IDOK;
    AskDlg ask(Window());
    return RunDialog(ask);
}

void HideDlg::OnTrayNotify(UINT mouseMessage)
{
    // Tray clicks are ignored once closing has begun.
    if (m_closePending || m_closed)
        return;
    const RunView view = m_context->channel.Read();
    if (mouseMessage == WM_LBUTTONDOWN) {
        // With a dialog open, the click reaches OnActivateRequest through the message queue, which
        // raises that dialog.
        if (m_currentDialog) {
            PostMessageW(Window(), WM_ACTIVATE_UPDATER, 0, 0);
        } else if (m_shownIcon == IDI_TRAY_DOWNLOAD) {
            CupdateDlg progress(Window(), m_context->channel);
            if (RunDialog(progress) == IDCANCEL && ConfirmAbandon() == IDOK)
                SendMessageW(Window(), WM_CLOSE, 0, 0);
        } else if (m_shownIcon == IDI_TRAY_READY && view.status == IDS_UPDATE_LATER) {
            // Wakes the postponed run without an answer: it asks the install question again.
            m_context->channel.Wake(view.question);
        }
    } else if (mouseMessage == WM_RBUTTONUP) {
        ShowTrayMenu();
    } else if (view.status == IDS_DOWNLOAD_PROGRESS || view.status == IDS_UPDATE_LATER) {
        UpdateTrayIcon(m_shownIcon, 0);
    }
}

void HideDlg::ShowTrayMenu()
{
    const UniqueHandle<MenuTraits> menu(CreatePopupMenu());
    // Exit is grayed while a dialog is open and once installing has begun.
    const UINT grayed = m_currentDialog || m_exitLocked ? MF_GRAYED : 0;
    AppendMenuW(menu.Get(), MF_STRING | grayed, ID_TRAY_EXIT, LoadResourceString(IDS_TRAY_EXIT).c_str());
    POINT cursor{};
    GetCursorPos(&cursor);
    // Making the window foreground before tracking and posting WM_NULL afterwards is the usual
    // Win32 way to let the menu close when the user clicks elsewhere.
    SetForegroundWindow(Window());
    TrackPopupMenu(menu.Get(), 0, cursor.x, cursor.y, 0, Window(), nullptr);
    PostMessageW(Window(), WM_NULL, 0, 0);
}

void HideDlg::OnActivateRequest()
{
    // With no dialog open, an activate request is answered by showing the status balloon for three
    // seconds.
    if (!m_currentDialog) {
        m_notify.uTimeout = BALLOON_MS;
        UpdateTrayIcon(m_shownIcon, NIF_INFO);
        return;
    }
    BringToFront(m_currentDialog->Window());
}

void HideDlg::OnShowUpdateList()
{
    // A failed fetch yields NOTEPAD.EXE, which opens the editor with no file and is not deleted. A
    // fetched copy is removed after the wait.
    const std::wstring path = FetchUpdateList();
    ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    Sleep(NOTES_OPEN_WAIT_MS);
    if (path != L"NOTEPAD.EXE")
        DeleteFileW(path.c_str());
}

// Downloads the release notes into the internet cache folder and returns the local path. It
// returns NOTEPAD.EXE on every failure: no folder, no connection, or, with release keys, no signed
// manifest entry for the notes or a file that does not match that entry.
std::wstring HideDlg::FetchUpdateList()
{
    wchar_t folder[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_INTERNET_CACHE | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK)
        return L"NOTEPAD.EXE";
    const std::wstring local = JoinPath(folder, LoadResourceString(IDS_UPDATE_LIST_FILE));
    Connect* connection = m_context->connection.get();
    if (!connection)
        return L"NOTEPAD.EXE";
    // With release keys, the notes are the ones the release the run accepted names.
    const std::optional<ReleaseManifest> release =
        HasReleaseKeys() ? ReadSignedManifest(m_context->workDir) : std::nullopt;
    const ManifestFile* released = release ? release->Find("program\\Notes.txt") : nullptr;
    if (HasReleaseKeys() && !released)
        return L"NOTEPAD.EXE";
    // The connection's directory is restored after the download, so its current directory is as it
    // was before.
    const std::wstring saved = connection->CurrentDir();
    connection->ChangeDir(m_context->serverConfig.directory + L"/program");
    // The manifest's size bounds the download when there is an entry; otherwise the bound is
    // NOTES_MAX_BYTES, 4 << 20 = 4194304 bytes.
    bool fetched = connection->Download(L"Notes.txt", local, released ? released->size : NOTES_MAX_BYTES,
                                        m_context->channel.Stop());
    connection->ChangeDir(saved);
    // A file that does not match the signed entry is deleted and counts as not fetched.
    if (fetched && released && !MatchesReleasedFile(local, *released)) {
        DeleteFileW(local.c_str());
        fetched = false;
    }
    return fetched ? local : L"NOTEPAD.EXE";
}

void HideDlg::OnClose()
{
    // Requesting the stop first tells the worker, and from then on ConfirmAbandon returns IDOK
    // without asking.
    m_context->channel.RequestStop();
    OnCancel();
}

void HideDlg::OnCancel()
{
    if (m_closed)
        return;
    // Depth 1 is the WM_CLOSE handler itself. Example: OnPoll (depth 1) sends WM_CLOSE, whose
    // handler runs at depth 2, so the close is only marked. When OnPoll returns to depth 0, the
    // scope posts WM_CLOSE again, and that handler closes the window at depth 1.
    if (m_depth > 1) {
        // Inside a nested handler: close the dialog on top and finish when the
        // outermost handler has returned.
        m_closePending = true;
        if (m_currentDialog)
            SendMessageW(m_currentDialog->Window(), WM_CLOSE, 0, 0);
        return;
    }
    m_closed = true;
    // Once the property is removed, a second start no longer finds this window.
    RemovePropW(Window(), m_propertyName.c_str());
    Shutdown();
    DestroyWindow(Window());
}

// Polling stops first so that no tick runs during teardown. The session block is then released and
// the tray icon removed, and the worker is joined last, after the dialog pointer has been dropped.
void HideDlg::Shutdown()
{
    KillTimer(Window(), TIMER_POLL);
    ReleaseSession();
    UpdateTrayIcon(0, 0);
    m_currentDialog = nullptr;
    JoinWorker();
}

void HideDlg::JoinWorker()
{
    m_context->channel.RequestStop();
    // While MustFinish holds for the status, this timed wait is skipped and the untimed join below
    // waits for as long as the worker runs.
    if (!MustFinish(m_context->channel.Read().status) && !m_worker.Join(WORKER_STOP_WAIT_MS)) {
        // A transfer that does not return: the end of the process stops the
        // worker, which keeps its run until then.
        TraceLine("worker still running after " + std::to_string(WORKER_STOP_WAIT_MS) + " ms, left to the process end");
        m_worker.Abandon();
        // The context is released, not freed, because the abandoned worker still reaches it
        // through m_job.
        static_cast<void>(m_context.release());
        return;
    }
    m_worker.Join();
    m_context.reset();
}

void HideDlg::OnPoll()
{
    // The timer is killed before handling so that a modal dialog opened by this tick cannot start
    // another poll inside its loop. It is rearmed only when the tick leaves the window open.
    KillTimer(Window(), TIMER_POLL);
    if (m_closePending || m_closed)
        return;
    const RunView view = m_context->channel.Read();
    // Once the status no longer needs the session held, a session end refused earlier is allowed
    // again.
    if (!MustFinish(view.status))
        ReleaseSession();
    if (HandleStatus(view) && !m_closePending && !m_closed)
        SetTimer(Window(), TIMER_POLL, POLL_MS, nullptr);
}

bool HideDlg::AllowSessionEnd()
{
    if (!MustFinish(m_context->channel.Read().status))
        return true;
    // Windows XP has no reason to show; the refusal alone holds the session there.
    using ReasonCreate = BOOL(WINAPI*)(HWND, LPCWSTR);
    if (const auto create = SystemFunction<ReasonCreate>(L"user32.dll", "ShutdownBlockReasonCreate"))
        create(Window(), LoadResourceString(IDS_SHUTDOWN_BLOCKED).c_str());
    // Recorded so that ReleaseSession destroys the reason once the status allows the session to
    // end.
    m_holdingSession = true;
    return false;
}

void HideDlg::ReleaseSession()
{
    if (!m_holdingSession)
        return;
    using ReasonDestroy = BOOL(WINAPI*)(HWND);
    if (const auto destroy = SystemFunction<ReasonDestroy>(L"user32.dll", "ShutdownBlockReasonDestroy"))
        destroy(Window());
    m_holdingSession = false;
}

bool HideDlg::HandleStatus(const RunView& view)
{
    // Kinds that need the worker waiting are skipped until the slot shows ANSWER_WAITING;
    // returning true keeps the poll going.
    const TickKind kind = KindOf(view.status, m_job.mode.mode);
    if (NeedsWaitingWorker(kind) && view.slot != ANSWER_WAITING)
        return true;
    switch (kind) {
    case TickKind::Question:
        // Take claims a question only once. If it was already taken, polling goes on without
        // asking again.
        return !m_context->channel.Take(view.question) || AskQuestion(view);
    case TickKind::DownloadFinished:
        return AskInstall(view);
    case TickKind::TrayStep:
        if (m_context->channel.Take(view.question)) {
            UpdateTrayIcon(TrayStepIcon(view.status), 0);
            if (view.status == IDS_INSTALLING)
                m_exitLocked = true;
            Answer(view, ANSWER_CONTINUE);
        }
        return true;
    // The closing kinds return false so that OnPoll does not rearm the timer.
    case TickKind::ClosingNotice:
        ShowClosingNotice(view);
        return false;
    case TickKind::QuietClose:
        CloseQuietly();
        return false;
    case TickKind::Restart:
        RestartUpdater();
        return false;
    case TickKind::Nothing:
        break;
    }
    return true;
}

bool HideDlg::AskQuestion(const RunView& view)
{
    std::unique_ptr<Dialog> dialog;
    // Any other question status is shown as the suite still running.
    if (view.status == IDS_NEW_UPDATER_AVAILABLE)
        dialog = std::make_unique<UpdaterDlg>(Window());
    else if (view.status == IDS_DISK_SPACE_LOW)
        dialog = std::make_unique<PartitionDlg>(Window(), view.lowSpace.drive, std::to_wstring(view.lowSpace.megabytes));
    else if (view.status == IDS_NEW_SUITE_AVAILABLE)
        dialog = std::make_unique<HasNewOfficeDlg>(Window());
    else
        dialog = std::make_unique<OfficeRunningDlg>(Window());
    // A refusal that the user takes back at the abandon question counts as consent, and the code
    // continues below.
    if (RunDialog(*dialog) != IDOK && ConfirmAbandon() == IDOK) {
        Answer(view, ANSWER_STOP);
        SendMessageW(Window(), WM_CLOSE, 0, 0);
        return false;
    }
    // Without rights an elevated copy takes the step; this run then ends quietly.
    if (!m_job.mode.elevated && view.status == IDS_NEW_UPDATER_AVAILABLE)
        m_handOver.HandToElevatedCopy(*m_context, OPERATE_UPDATER);
    else if (!m_job.mode.elevated && view.status == IDS_NEW_SUITE_AVAILABLE)
        m_handOver.HandToElevatedCopy(*m_context, OPERATE_OFFICE);
    Answer(view, ANSWER_CONTINUE);
    return true;
}

bool HideDlg::AskInstall(const RunView& view)
{
    // A dialog still open is made to give way, and returning true keeps polling: the abandon
    // question is closed, and the progress window gets a posted OK. The pointer is dropped so that
    // RunDialog does not clear a later dialog.
    if (m_currentDialog) {
        // The progress window, or the abandon question, gives way; the install
        // question comes on a later tick.
        if (dynamic_cast<AskDlg*>(m_currentDialog))
            SendMessageW(m_currentDialog->Window(), WM_CLOSE, 0, 0);
        else
            PostMessageW(m_currentDialog->Window(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        m_currentDialog = nullptr;
        return true;
    }
    // Only the tick that claims the question shows it.
    if (!m_context->channel.Take(view.question))
        return true;
    UpdateTrayIcon(IDI_TRAY_READY, 0);
    WaitDlg question(Window());
    const INT_PTR result = RunDialog(question);
    // Example: IDC_LATER, or IDCANCEL with abandoning declined, both answer LATER. Only IDCANCEL
    // with abandoning confirmed stops the run and closes the window.
    if (result == IDOK) {
        Answer(view, ANSWER_CONTINUE);
    } else if (result == IDC_LATER || ConfirmAbandon() != IDOK) {
        Answer(view, ANSWER_LATER);
    } else {
        Answer(view, ANSWER_STOP);
        SendMessageW(Window(), WM_CLOSE, 0, 0);
        return false;
    }
    return true;
}

void HideDlg::Answer(const RunView& view, int32_t answer)
{
    // The question id ties the answer to the question the worker published.
    m_context->channel.Answer(view.question, answer);
}

void HideDlg::ShowClosingNotice(const RunView& view)
{
    UpdateTrayIcon(IDI_TRAY_APP, 0);
    // The notice is modal, so the close below waits until it is dismissed, by its button or, for
    // the self-closing notices, by their timer.
    const std::unique_ptr<Dialog> notice = ClosingNoticeFor(view, Window());
    RunDialog(*notice);
    SendMessageW(Window(), WM_CLOSE, 0, 0);
}

void HideDlg::CloseQuietly()
{
    // An open dialog is closed first so that its modal loop ends before the window does.
    if (m_currentDialog) {
        SendMessageW(m_currentDialog->Window(), WM_CLOSE, 0, 0);
        m_currentDialog = nullptr;
    }
    SendMessageW(Window(), WM_CLOSE, 0, 0);
}

void HideDlg::RestartUpdater()
{
    // The hand-over happens before the close, while this window still owns the context.
    m_handOver.HandToNewUpdater(*m_context);
    SendMessageW(Window(), WM_CLOSE, 0, 0);
}
