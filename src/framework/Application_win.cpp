/*
 * Keeps the program's one Application in a global that its constructor sets and its destructor
 * clears, splits the command line by Windows quoting rules, and runs the message loop, letting the
 * main window handle its dialog keys.
 */
#include "framework/Application_win.h"

#include <shellapi.h>

#include <vector>

namespace {

Application* g_application = nullptr;

std::vector<std::wstring> ProgramArguments()
{
    std::vector<std::wstring> arguments;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv)
        return arguments;
    // Starts at 1 to drop the program name; a failed split gives no arguments.
    for (int i = 1; i < count; ++i)
        arguments.emplace_back(argv[i]);
    LocalFree(argv);
    return arguments;
}

} // namespace

Application::Application()
{
    g_application = this;
}

Application::~Application()
{
    g_application = nullptr;
}

Application* Application::Instance()
{
    return g_application;
}

void Application::ParseCommandLine(CommandLineInfo& info)
{
    WalkArguments(ProgramArguments(), info);
}

int Application::Run()
{
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 on error, and either ends the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Messages IsDialogMessageW handles, such as Tab and Enter for the main window's controls,
        // are not dispatched again.
        if (m_mainWindow && IsDialogMessageW(m_mainWindow, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
