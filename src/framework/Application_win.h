// The application object: one per program, constructed before the entry point runs.
#pragma once
#include "framework/CommandLineInfo.h"

#include <windows.h>

class Application {
public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The program's one application object.
    static Application* Instance();

    // Start-up: true to run the message loop until the main window is gone,
    // false to end the program at once.
    virtual bool InitInstance() { return true; }

    // Runs the message loop; returns the exit code.
    int Run();

    // The window whose end ends the message loop.
    void SetMainWindow(HWND window) { m_mainWindow = window; }
    HWND MainWindow() const { return m_mainWindow; }

    // Walks the program's arguments through `info` (Windows quoting rules).
    static void ParseCommandLine(CommandLineInfo& info);

private:
    HWND m_mainWindow = nullptr;
};
