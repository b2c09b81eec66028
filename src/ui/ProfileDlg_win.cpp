#include "ui/ProfileDlg_win.h"

#include "config/ServerEntries.h"
#include "framework/ResourceString_win.h"
#include "net/ParseUrl_win.h"
#include "net/ServerProbe_win.h"
#include "ui/Placement_win.h"
#include "ui/ResourceIds.h"
#include "ui/WindowMessages.h"

#include <utility>

namespace {

// The server fields, enabled only for a specified server.
const int SERVER_FIELDS[] = {
    IDC_HOST_LABEL, IDC_HOST,          IDC_PORT_LABEL,        IDC_PORT,           IDC_USER_LABEL, IDC_USER,
    IDC_PASSWORD_LABEL, IDC_PASSWORD, IDC_REMEMBER_PASSWORD, IDC_DIRECTORY_LABEL, IDC_DIRECTORY,
};

// The wait cursor while the server is tried: the dialog does not answer meanwhile.
class WaitCursor {
public:
    WaitCursor() : m_previous(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
    ~WaitCursor() { SetCursor(m_previous); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR m_previous;
};

} // namespace

ProfileDlg::ProfileDlg(const ServerConfig& config, HANDLE propValue, std::wstring propName)
    : Dialog(IDD_PROFILE), m_config(config), m_propValue(propValue), m_propName(std::move(propName))
{
    OnCommand(IDC_SERVER_ONLINE, [this] { EnableServerFields(false); });
    OnCommand(IDC_SERVER_SPECIFIED, [this] { EnableServerFields(true); });
    // A second start brings the dialog forward.
    OnMessage(WM_ACTIVATE_UPDATER, [this](WPARAM, LPARAM) {
        BringToFront(Window());
        return 0;
    });
}

void ProfileDlg::DoDataExchange(const DataExchange& exchange)
{
    if (m_closing)
        return;
    exchange.Radio({IDC_SERVER_ONLINE, IDC_SERVER_SPECIFIED}, m_serverChoice);
    exchange.Text(IDC_HOST, m_config.host);
    exchange.Text(IDC_PORT, m_config.port);
    exchange.Text(IDC_USER, m_config.user);
    exchange.Text(IDC_PASSWORD, m_config.password);
    exchange.Text(IDC_DIRECTORY, m_config.directory);
    exchange.Check(IDC_REMEMBER_PASSWORD, m_rememberPassword);
}

BOOL ProfileDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    SetPropW(Window(), m_propName.c_str(), m_propValue);
    const bool specified = m_config.useDefault == 0;
    m_serverChoice = specified ? 1 : 0;
    if (specified)
        m_rememberPassword = m_config.password.empty() ? 0 : 1;
    EnableServerFields(specified);
    UpdateData(false);
    return FALSE;
}

void ProfileDlg::EnableServerFields(bool enable) const
{
    for (int controlId : SERVER_FIELDS)
        EnableWindow(GetDlgItem(Window(), controlId), enable);
}

void ProfileDlg::OnOK()
{
    UpdateData(true);
    m_config.useDefault = m_serverChoice == 0 ? 1 : 0;
    if (m_config.useDefault == 0 && !AcceptSpecifiedServer())
        return;
    m_closing = 1;
    RemovePropW(Window(), m_propName.c_str());
    Dialog::OnOK();
}

void ProfileDlg::OnCancel()
{
    RemovePropW(Window(), m_propName.c_str());
    Dialog::OnCancel();
}

bool ProfileDlg::AcceptSpecifiedServer()
{
    const EntryCheck check = CheckServerEntries(m_config, ParseUrl);
    if (check.messageId != 0) {
        ShowError(static_cast<UINT>(check.messageId));
        return false;
    }
    ProbeResult probe;
    {
        const WaitCursor waiting;
        probe = ProbeServer(check.target, m_config.user, m_config.password);
    }
    if (probe != ProbeResult::Reached) {
        ShowError(probe == ProbeResult::CannotConnect ? IDS_CANNOT_CONNECT_HOST : IDS_CANNOT_ENTER_DIRECTORY);
        return false;
    }
    NormaliseServerEntries(m_config, check.target);
    return true;
}

void ProfileDlg::ShowError(UINT messageId) const
{
    MessageBoxW(Window(), LoadResourceString(messageId).c_str(), L"", MB_ICONERROR | MB_OK);
}
