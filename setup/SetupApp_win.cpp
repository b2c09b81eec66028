#include "SetupApp_win.h"

#include <windows.h>

#include <commctrl.h>

#include "SetupDlg_win.h"

CSetupApp theApp;

void CSetupApp::InitInstance()
{
    // The manifest asks for version 6 of the common controls; their window
    // classes must be registered before the first dialog is created.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    CSetupDlg dialog;
    // Whichever button closed it, there is nothing left to do.
    dialog.DoModal();
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    theApp.InitInstance();
    return 0;
}
