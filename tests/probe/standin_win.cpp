// Stands in for a suite program: the tests copy it under the suite's names and
// start it where they need a process of that name. It creates READY_FILE once
// it runs, when its main module is known to whoever inspects it, then waits
// until it is killed.
//
//   standin READY_FILE
#include "framework/UniqueHandle_win.h"

#include <cstdio>

namespace {

bool CreateEmptyFile(const wchar_t* path)
{
    return UniqueFile(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr))
        .IsValid();
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fputs("usage: standin READY_FILE\n", stderr);
        return 2;
    }
    if (!CreateEmptyFile(argv[1]))
        return 1;
    Sleep(INFINITE);
    return 0;
}
