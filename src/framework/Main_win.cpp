// The programs' entry point: runs the application object that the program defines.
#include "framework/Application_win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    Application* application = Application::Instance();
    if (!application || !application->InitInstance())
        return 0;
    return application->Run();
}
