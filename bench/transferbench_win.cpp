// Downloads one file and prints "seconds peak-working-set-bytes": either through
// the transfer layer's classes, or through a bare loop of the same WinINet calls
// with the same piece size (the floor the classes sit on).
//
//   transferbench ours-http|bare-http|ours-ftp|bare-ftp PORT DIRECTORY NAME LOCAL [USER PASSWORD]
#include "net/FtpConnect_win.h"
#include "net/HttpConnect_win.h"

#include <psapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Target {
    uint16_t port;
    std::wstring directory;
    std::wstring name;
    std::wstring local;
    std::wstring user;
    std::wstring password;
};

ServerAddress AddressOf(const Target& target)
{
    return {L"127.0.0.1", target.user, target.password, target.port};
}

bool OursHttp(const Target& target)
{
    HttpConnect connection(AddressOf(target));
    return connection.ChangeDir(target.directory) && connection.Download(target.name, target.local);
}

bool OursFtp(const Target& target)
{
    FtpConnect connection(AddressOf(target));
    return connection.ChangeDir(target.directory) && connection.Download(target.name, target.local);
}

bool BareHttp(const Target& target)
{
    const UniqueInternetHandle session(InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    const UniqueInternetHandle connection(InternetConnectW(session.Get(), L"127.0.0.1", target.port, nullptr,
                                                           nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    const std::wstring path = target.directory + L"/" + target.name;
    const UniqueInternetHandle request(HttpOpenRequestW(connection.Get(), L"GET", path.c_str(), L"HTTP/1.0",
                                                        nullptr, nullptr, INTERNET_FLAG_RELOAD, 0));
    if (!request || !HttpSendRequestW(request.Get(), nullptr, 0, nullptr, 0))
        return false;
    const UniqueFile file(CreateFileW(target.local.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    BYTE piece[HTTP_PIECE_SIZE];
    DWORD read = 0;
    while (InternetReadFile(request.Get(), piece, HTTP_PIECE_SIZE, &read) && read > 0) {
        DWORD written = 0;
        WriteFile(file.Get(), piece, read, &written, nullptr);
    }
    return true;
}

bool BareFtp(const Target& target)
{
    const UniqueInternetHandle session(InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    const UniqueInternetHandle connection(InternetConnectW(session.Get(), L"127.0.0.1", target.port,
                                                           target.user.c_str(), target.password.c_str(),
                                                           INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0));
    return FtpSetCurrentDirectoryW(connection.Get(), target.directory.c_str()) &&
           FtpGetFileW(connection.Get(), target.name.c_str(), target.local.c_str(), FALSE, FILE_ATTRIBUTE_NORMAL,
                       INTERNET_FLAG_RELOAD | FTP_TRANSFER_TYPE_BINARY, 0);
}

SIZE_T PeakWorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 6) {
        std::fputs("usage: transferbench MODE PORT DIRECTORY NAME LOCAL [USER PASSWORD]\n", stderr);
        return 2;
    }
    const std::wstring mode = argv[1];
    const Target target{static_cast<uint16_t>(_wtoi(argv[2])), argv[3], argv[4], argv[5],
                        argc > 7 ? argv[6] : L"", argc > 7 ? argv[7] : L""};
    const struct {
        const wchar_t* name;
        bool (*run)(const Target&);
    } modes[] = {{L"ours-http", OursHttp}, {L"bare-http", BareHttp}, {L"ours-ftp", OursFtp}, {L"bare-ftp", BareFtp}};
    for (const auto& candidate : modes) {
        if (mode != candidate.name)
            continue;
        LARGE_INTEGER frequency, start, end;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        const bool ok = candidate.run(target);
        QueryPerformanceCounter(&end);
        const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
        std::printf("%.3f %lu\n", seconds, static_cast<unsigned long>(PeakWorkingSet()));
        return ok ? 0 : 1;
    }
    std::fprintf(stderr, "unknown mode %ls\n", mode.c_str());
    return 2;
}
