// The updater's application object: the start-up sequence of every run.
#pragma once
#include "app/CommandLine.h"
#include "app/SingleInstance_win.h"
#include "config/ServerSettings.h"
#include "framework/Application_win.h"
#include "framework/PlatformLibraries_win.h"
#include "run/UpdateContext.h"
#include "ui/HideDlg_win.h"

#include <memory>
#include <optional>

class CupdateApp : public Application, public RunHandOver {
public:
    CupdateApp();

    bool InitInstance() override;

    const CMyCommandLineInfo& CommandLine() const { return m_cmdInfo; }
    const std::wstring& InstanceKey() const { return m_instanceKey; }

    void HandToElevatedCopy(const UpdateContext& context, int32_t operate) override;
    void HandToNewUpdater(const UpdateContext& context) override;

private:
    bool EnsureDataDirectories() const;
    // The run handed over by a restarting predecessor, if any.
    std::unique_ptr<UpdateContext> TakeOverRun() const;
    bool CheckSingleInstance();
    // Rolls back or finishes an install that was cut, and tells the user; false
    // when this process must end (an elevated copy repairs, or the repair failed).
    bool RepairCutInstall() const;
    bool InitPlatformLibraries();
    // Decides the run's server; false when the user cancelled.
    bool LoadServerSettings(ServerConfig& config) const;

    CMyCommandLineInfo m_cmdInfo;
    std::wstring m_instanceKey;
    InstanceMutex m_hMutex;
    std::optional<SocketLibrary> m_sockets;
    std::optional<OleLibrary> m_ole;
    // Declared last: the window goes before the libraries and the mutex.
    std::unique_ptr<HideDlg> m_mainDialog;
};
