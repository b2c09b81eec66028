/* Resource identifiers of setup.exe, shared by setup.rc and the code. */
#pragma once

#define IDD_SETUP_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_NOTICE 1002
