// Runs one suite-control operation of the updater and prints its result, so
// that tests can set up real processes and files and check what it decided.
//
//   suiteprobe running MODULEDIR   "RUNNING ENUMERATED", e.g. "true true"
//   suiteprobe free PATH           FreeMegabytes: a number, or "none"
//   suiteprobe hold PATH MARKER    opens PATH without sharing, as a program using it
//                                  does, creates MARKER, and waits until it is ended
#include "engine/DiskSpace_win.h"
#include "engine/SuiteProcesses_win.h"
#include "framework/UniqueHandle_win.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

const char* Flag(bool value)
{
    return value ? "true" : "false";
}

std::unique_ptr<UpdateContext> ContextIn(const wchar_t* moduleDir)
{
    auto context = std::make_unique<UpdateContext>();
    context->moduleDir = moduleDir;
    return context;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring operation = argc > 1 ? argv[1] : L"";
    if (argc == 4 && operation == L"hold") {
        const UniqueFile held(CreateFileW(argv[2], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!held || !UniqueFile(CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)))
            return 1;
        Sleep(INFINITE);
    }
    if (argc != 3) {
        std::fputs("usage: suiteprobe running MODULEDIR | suiteprobe free PATH | suiteprobe hold PATH MARKER\n", stderr);
        return 2;
    }
    if (operation == L"running") {
        bool enumerated = false;
        const bool running = IsSuiteRunning(*ContextIn(argv[2]), enumerated);
        std::printf("%s %s\n", Flag(running), Flag(enumerated));
    } else if (operation == L"free") {
        const std::optional<uint64_t> megabytes = FreeMegabytes(argv[2]);
        std::printf("%s\n", megabytes ? std::to_string(*megabytes).c_str() : "none");
    } else {
        std::fprintf(stderr, "unknown operation: %ls\n", argv[1]);
        return 2;
    }
    return 0;
}
