#include "SetupDlg_win.h"

#include "resource.h"

namespace {

// No folder on purpose: the script is the one in the current directory, where
// the patch was unpacked.
const char PATCH_COMMAND[] = "Wscript.exe patch.vbs";

// The BeginPaint/EndPaint pair of one WM_PAINT.
class PaintDC {
public:
    explicit PaintDC(HWND window) : m_window(window) { BeginPaint(m_window, &m_paint); }
    ~PaintDC() { EndPaint(m_window, &m_paint); }
    PaintDC(const PaintDC&) = delete;
    PaintDC& operator=(const PaintDC&) = delete;

    HDC Get() const { return m_paint.hdc; }

private:
    HWND m_window;
    PAINTSTRUCT m_paint;
};

} // namespace

// Icons from LoadIcon are shared by the system: nothing to free.
CSetupDlg::CSetupDlg() : m_hIcon(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))) {}

INT_PTR CSetupDlg::DoModal()
{
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SETUP_DIALOG), nullptr,
                           &CSetupDlg::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CSetupDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages before WM_INITDIALOG find no object yet and get the defaults.
    if (message == WM_INITDIALOG)
        SetWindowLongPtrA(window, DWLP_USER, lParam);
    auto* dialog = reinterpret_cast<CSetupDlg*>(GetWindowLongPtrA(window, DWLP_USER));
    return dialog ? dialog->HandleMessage(window, message, wParam) : FALSE;
}

INT_PTR CSetupDlg::HandleMessage(HWND window, UINT message, WPARAM wParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog(window);
    case WM_PAINT:
        return OnPaint(window);
    case WM_QUERYDRAGICON:
        // One of the few messages whose result is the return value itself.
        return reinterpret_cast<INT_PTR>(m_hIcon);
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        if (LOWORD(wParam) == IDOK) {
            OnOK(window);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) { // also Esc and the close box
            OnCancel(window);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

BOOL CSetupDlg::OnInitDialog(HWND window)
{
    // The title bar, the taskbar and Alt+Tab show the program's own icon.
    SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    return TRUE; // the system focuses the default button
}

// A minimised dialog draws its icon itself; otherwise the dialog manager paints.
bool CSetupDlg::OnPaint(HWND window)
{
    if (!IsIconic(window))
        return false;
    PaintDC dc(window);
    SendMessageA(window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.Get()), 0);
    RECT client;
    GetClientRect(window, &client);
    const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc.Get(), x, y, m_hIcon);
    return true;
}

void CSetupDlg::OnOK(HWND window)
{
    EndDialog(window, IDOK);
    // The script reports its own progress and errors; whether it started is
    // not shown here.
    WinExec(PATCH_COMMAND, SW_SHOW);
}

void CSetupDlg::OnCancel(HWND window)
{
    EndDialog(window, IDCANCEL);
}
