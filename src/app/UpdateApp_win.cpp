/*
 * Runs the updater's start-up. InitInstance makes the data directories and reads the command line.
 * An automatic start may end early when no check is due or a busy server asked to wait. It then
 * takes over a run handed on by a restarting predecessor, claims the single-instance mutex,
 * repairs a cut install and starts the socket and OLE libraries. Without a handed-over run it
 * builds an UpdateContext from the server settings, asking the user for them in a manual run. The
 * hidden main dialog then owns that context and gets this object as its RunHandOver, through which
 * it restarts the updater and passes the run to the started process.
 */
#include "app/UpdateApp_win.h"

#include "app/Elevation_win.h"
#include "app/HandOff_win.h"
#include "app/Schedule_win.h"
#include "config/InstallLayout_win.h"
#include "config/ServerSettings_win.h"
#include "engine/FileAccess_win.h"
#include "engine/InstallTransaction_win.h"
#include "framework/MessageBox_win.h"
#include "framework/Paths.h"
#include "engine/BusyRecord_win.h"
#include "net/CreateConnection_win.h"
#include "ui/ProfileDlg_win.h"
#include "ui/ResourceIds.h"

#include <commctrl.h>

namespace {

// Whether a server that answered busy asked automatic runs to leave it alone beyond now.
bool ServerAskedToWait()
{
    std::wstring workDir;
    // False when the working directory is unknown, so an automatic start then goes on; true only
    // while the busy record names a time still ahead.
    return GetWorkDir(workDir) && !ServerTakesChecksNow(workDir);
}

// The pause of a restart that hands nothing over, so that its predecessor can end.
constexpr DWORD RESTART_PAUSE_MS = 1000;

std::unique_ptr<UpdateContext> BuildUpdateContext(const ServerConfig& config)
{
    auto context = std::make_unique<UpdateContext>(config, CurrentProgramLocation());
    context->connection = CreateConnection(context->serverConfig);
    return context;
}

} // namespace

// The instance key is computed in the constructor, before InitInstance, so the mutex, the
// hand-offs and the dialogs all use the same key.
CupdateApp theApp;

CupdateApp::CupdateApp() : m_instanceKey(ComputeInstanceKey())
{
}

bool CupdateApp::InitInstance()
{
    // The common control classes are registered before any dialog of this run is created.
    const INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    if (!Application::InitInstance())
        return false;
    // A failure in any directory step ends start-up with a message, before the command line is
    // read.
    if (!EnsureDataDirectories()) {
        ShowMessageBox(IDS_CANNOT_CREATE_DIRECTORIES);
        return false;
    }
    ParseCommandLine(m_cmdInfo);
    // An automatic start that is not a restart ends here, before any mutex, repair or dialog, when
    // the schedule says no check is due or the server's last busy answer still holds; a restart
    // (m_restart non-zero) is never stopped by this test.
    if (m_cmdInfo.m_restart == 0 && m_cmdInfo.m_mode == MODE_AUTO && (!IsAutoCheckDue() || ServerAskedToWait()))
        return false;
    // The hand-off is received before the mutex check; a restart that hands nothing over first
    // pauses so that its predecessor can end.
    std::unique_ptr<UpdateContext> context = TakeOverRun();
    // A second instance, a repair that fails, or one that needs elevation ends this process here.
    if (!CheckSingleInstance() || !RepairCutInstall())
        return false;
    if (!InitPlatformLibraries())
        return false;
    RecordRunTimes();
    // A handed-over run keeps the server settings it came with; only a fresh run reads them, and
    // may ask the user.
    if (!context) {
        ServerConfig config;
        if (!LoadServerSettings(config))
            return false;
        context = BuildUpdateContext(config);
    }
    if (!HasRequiredPaths(*context))
        return false;
    const RunMode mode{m_cmdInfo.m_mode, m_cmdInfo.m_operate, IsElevated()};
    // The dialog takes ownership of the context, and gets the mutex handle, the instance key and
    // this object for later hand-overs.
    m_mainDialog = std::make_unique<HideDlg>(std::move(context), mode, *this, m_hMutex.Handle(), m_instanceKey);
    if (!m_mainDialog->Create())
        return false;
    SetMainWindow(m_mainDialog->Window());
    return true;
}

bool CupdateApp::EnsureDataDirectories() const
{
    std::wstring workDir;
    std::wstring userDataDir;
    if (!GetWorkDir(workDir) || !EnsureDirectory(workDir) || !GetUserDataDir(userDataDir) ||
        !EnsureDirectory(userDataDir))
        return false;
    // What the elevated updater installs lies there: nobody else may change it. A
    // process without rights cannot, and needs not: it installs nothing.
    if (IsElevated())
        RestrictToAdministrators(workDir);
    // The result of RestrictToAdministrators is not checked: start-up goes on with whatever rights
    // the folder has.
    return true;
}

std::unique_ptr<UpdateContext> CupdateApp::TakeOverRun() const
{
    // Only a restart can have a predecessor that hands a run over.
    if (m_cmdInfo.m_restart == 0)
        return nullptr;
    // A restart with OPERATE_NONE has nothing to receive: it waits RESTART_PAUSE_MS (one second)
    // and starts a fresh run.
    if (m_cmdInfo.m_operate == OPERATE_NONE) {
        Sleep(RESTART_PAUSE_MS);
        return nullptr;
    }
    // ReceiveHandOff gets an empty default context built for this program's location; when it
    // returns null, InitInstance builds a context as for a fresh run.
    return ReceiveHandOff(m_instanceKey, UpdateContext(ServerConfig(), CurrentProgramLocation()));
}

bool CupdateApp::CheckSingleInstance()
{
    m_hMutex = InstanceMutex(m_instanceKey);
    // Passes when this process created the mutex; a restart passes even when the mutex already
    // existed, as its predecessor may still hold it.
    if (m_hMutex.IsValid() && (m_cmdInfo.m_restart != 0 || !m_hMutex.ExistedBefore()))
        return true;
    // Only a manual start brings the running instance forward; an automatic one ends without a
    // sign.
    if (m_cmdInfo.m_mode == MODE_MANUAL)
        ActivateRunningInstance(m_instanceKey);
    m_hMutex = InstanceMutex();
    return false;
}

bool CupdateApp::RepairCutInstall() const
{
    std::wstring workDir;
    // A journal file in the working directory marks an install that was cut; without one, or
    // without a known working directory, there is nothing to repair.
    if (!GetWorkDir(workDir) || !PathExists(JournalPath(workDir)))
        return true;
    if (!IsElevated()) {
        // The repair needs the rights of an install; the elevated copy makes it, then runs.
        RestartElevated(m_cmdInfo, OPERATE_NONE);
        return false;
    }
    // The install root is the parent of the updater's own directory.
    switch (RecoverInstall(ParentPath(GetModuleDir()), workDir)) {
    case Recovery::None:
        return true;
    case Recovery::RolledBack:
        ShowMessageBox(IDS_RECOVERED_ROLLED_BACK, MB_OK | MB_ICONINFORMATION);
        return true;
    case Recovery::Finished:
        ShowMessageBox(IDS_RECOVERED_FINISHED, MB_OK | MB_ICONINFORMATION);
        return true;
    // Failed leaves the switch for the warning below and ends start-up.
    case Recovery::Failed:
        break;
    }
    // The journal stays, for the next start; no new install may begin before.
    ShowMessageBox(IDS_RECOVERY_FAILED, MB_OK | MB_ICONWARNING);
    return false;
}

bool CupdateApp::InitPlatformLibraries()
{
    // Each library is built in place inside its optional member, so it lives as long as the
    // application object; OLE is started only after the sockets started.
    if (!m_sockets.emplace().IsStarted()) {
        ShowMessageBox(IDS_SOCKETS_INIT_FAILED);
        return false;
    }
    if (!m_ole.emplace().IsStarted()) {
        ShowMessageBox(IDS_OLE_INIT_FAILED);
        return false;
    }
    return true;
}

bool CupdateApp::LoadServerSettings(ServerConfig& config) const
{
    // The online server from upversion.ini stays the run's server unless a manual run's dialog
    // picks another.
    config = ReadUpversionServer();
    // Automatic runs never ask the user: they always use the online server.
    if (m_cmdInfo.m_mode == MODE_AUTO)
        return true;
    ServerConfig stored = ReadCustomServer();
    // The stored protocol prefix is put back in front of the stored host, so the dialog edits one
    // URL, the form that CheckServerEntries parses.
    stored.host = stored.protocol + stored.host;
    ProfileDlg dialog(stored, m_hMutex.Handle(), m_instanceKey);
    // Cancelling ends start-up, and custom.ini is left as it was.
    if (dialog.DoModal() != IDOK)
        return false;
    // ApplyServerChoice sets `config` for this run and returns the record that custom.ini keeps.
    WriteCustomServer(ApplyServerChoice({dialog.Config(), dialog.RememberPassword()}, config));
    return true;
}

void CupdateApp::HandToElevatedCopy(const UpdateContext& context, int32_t operate)
{
    // The run is sent only when the elevated copy was started; otherwise nothing is handed on.
    const UniqueKernelHandle elevated = RestartElevated(m_cmdInfo, operate);
    if (elevated)
        SendHandOff(context, m_instanceKey, elevated.Get());
}

void CupdateApp::HandToNewUpdater(const UpdateContext& context)
{
    // As with the elevated copy, the run is sent only to a process that was started.
    const UniqueKernelHandle started = RestartUpdated(m_cmdInfo);
    if (started)
        SendHandOff(context, m_instanceKey, started.Get());
}
