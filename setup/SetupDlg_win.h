// The one dialog of setup.exe: explains the display patch and, on the install
// button, starts its script. ANSI throughout, like the rest of the program.
#pragma once

#include <windows.h>

class CSetupDlg {
public:
    CSetupDlg();
    CSetupDlg(const CSetupDlg&) = delete;
    CSetupDlg& operator=(const CSetupDlg&) = delete;

    // Runs the dialog modally, without a parent; returns IDOK, IDCANCEL or -1
    // when it could not be created.
    INT_PTR DoModal();

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Returns FALSE for the messages left to the dialog manager.
    INT_PTR HandleMessage(HWND window, UINT message, WPARAM wParam);

    BOOL OnInitDialog(HWND window);
    bool OnPaint(HWND window);
    void OnOK(HWND window);
    void OnCancel(HWND window);

    HICON m_hIcon;
};
