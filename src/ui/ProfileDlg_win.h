// The server settings dialog of a manual run: the online update server or a
// server of the user's choice, checked and tried before the run uses it.
#pragma once
#include "run/UpdateContext.h"
#include "framework/Dialog_win.h"

#include <string>

class ProfileDlg : public Dialog {
public:
    // Edits `config`, whose host carries its scheme ("ftp://" and the name).
    // `propValue` and `propName` mark the window for a second start.
    ProfileDlg(const ServerConfig& config, HANDLE propValue, std::wstring propName);

    // After IDOK: useDefault 1 for the online server; otherwise the server as the
    // connection expects it, the scheme apart in protocol.
    const ServerConfig& Config() const { return m_config; }
    bool RememberPassword() const { return m_rememberPassword == 1; }

protected:
    void DoDataExchange(const DataExchange& exchange) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void EnableServerFields(bool enable) const;
    // Checks and tries the specified server; on success keeps it in its stored form.
    bool AcceptSpecifiedServer();
    void ShowError(UINT messageId) const;

    ServerConfig m_config;
    HANDLE m_propValue;
    std::wstring m_propName;
    int m_serverChoice = 0; // 0 the online server, 1 the specified one
    int m_rememberPassword = 0;
    // Set once OK is accepted: the entries are final and no longer exchanged.
    int m_closing = 0;
};
