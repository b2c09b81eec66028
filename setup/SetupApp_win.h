// The application object of setup.exe: its start-up, one global instance.
#pragma once

class CSetupApp {
public:
    // Shows the setup dialog once. setup.exe has no message loop of its own:
    // the program ends when this returns.
    void InitInstance();
};

extern CSetupApp theApp;
