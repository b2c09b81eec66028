// Measures one job and prints "seconds peak-working-set-bytes":
//
//   transferbench ours-http|ours-https|bare-http|ours-ftp|bare-ftp PORT DIRECTORY NAME LOCAL [USER PASSWORD]
//       (ours-https asks for the host "localhost", the name its certificate gives)
//       one download through the transfer layer's classes, or through a bare
//       loop of the same WinINet calls with the same piece size
//   transferbench bare-http-list|bare-ftp-list PORT DIRECTORY LIST LOCAL [USER PASSWORD]
//       every file of LIST (one "/"-separated name a line) through the bare
//       calls over one connection, into the folder LOCAL
//   transferbench digest FILE
//       ComputeDigest of FILE
#include "engine/Digest_win.h"
#include "engine/FileAccess_win.h"
#include "net/FtpConnect_win.h"
#include "net/HttpConnect_win.h"

#include <psapi.h>
#include <wininet.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// The bare loops' WinINet handles.
struct InternetHandleTraits {
    using Handle = HINTERNET;
    // WinINet's open and connect calls return null on failure, so null is the value the handle
    // wrapper treats as holding nothing.
    static Handle Invalid() { return nullptr; }
    static void Close(Handle handle) { InternetCloseHandle(handle); }
};
using UniqueInternetHandle = UniqueHandle<InternetHandleTraits>;

// The bare loops read as the transfer layer hands over: this much at a time.
constexpr DWORD BARE_PIECE_SIZE = TRANSFER_PIECE_SIZE;

// One job's arguments. The download modes read port, directory, name and local; the list modes
// take the list file in `name` and the destination folder in `local`, and digest takes its file in
// `directory` and leaves the rest empty. User and password stay empty unless both are given.
struct Target {
    uint16_t port;
    std::wstring directory;
    std::wstring name;
    std::wstring local;
    std::wstring user;
    std::wstring password;
};

// Every mode built on this talks to the loopback address, with the target's port and credentials.
ServerAddress AddressOf(const Target& target)
{
    return {L"127.0.0.1", target.user, target.password, target.port};
}

bool OursHttp(const Target& target)
{
    // Differs from OursHttps only in the host name and in the false passed where OursHttps passes
    // true.
    HttpConnect connection(AddressOf(target), false);
    // ChangeDir runs first, so Download is handed the bare name relative to the directory; a
    // failed ChangeDir skips the download and reports failure.
    return connection.ChangeDir(target.directory) && connection.Download(target.name, target.local, Connect::ANY_SIZE, StopSignal());
}

bool OursHttps(const Target& target)
{
    HttpConnect connection({L"localhost", target.user, target.password, target.port}, true);
    return connection.ChangeDir(target.directory) && connection.Download(target.name, target.local, Connect::ANY_SIZE, StopSignal());
}

bool OursFtp(const Target& target)
{
    FtpConnect connection(AddressOf(target));
    return connection.ChangeDir(target.directory) && connection.Download(target.name, target.local, Connect::ANY_SIZE, StopSignal());
}

bool BareGet(HINTERNET connection, const std::wstring& path, const std::wstring& local)
{
    // INTERNET_FLAG_RELOAD makes WinINet fetch from the server rather than its cache, so every run
    // moves the bytes over the connection.
    const UniqueInternetHandle request(HttpOpenRequestW(connection, L"GET", path.c_str(), L"HTTP/1.0", nullptr,
                                                        nullptr, INTERNET_FLAG_RELOAD, 0));
    if (!request || !HttpSendRequestW(request.Get(), nullptr, 0, nullptr, 0))
        return false;
    // CREATE_ALWAYS replaces any existing file at `local`, and share mode 0 keeps others from
    // opening it during the copy.
    const UniqueFile file(CreateFileW(local.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    std::vector<BYTE> piece(BARE_PIECE_SIZE);
    DWORD read = 0;
    // The loop stops on a read that fails or that returns zero bytes, which is how
    // InternetReadFile marks the end of the body.
    while (InternetReadFile(request.Get(), piece.data(), BARE_PIECE_SIZE, &read) && read > 0) {
        DWORD written = 0;
        WriteFile(file.Get(), piece.data(), read, &written, nullptr);
    }
    return true;
}

UniqueInternetHandle BareSession()
{
    // The default agent and the system's preconfigured proxy settings; each bare mode opens its
    // own session.
    return UniqueInternetHandle(InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
}

UniqueInternetHandle BareHttpConnection(HINTERNET session, uint16_t port)
{
    return UniqueInternetHandle(
        InternetConnectW(session, L"127.0.0.1", port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
}

bool BareHttp(const Target& target)
{
    // Locals are destroyed in reverse order, so the connection handle closes before the session it
    // was opened from.
    const UniqueInternetHandle session = BareSession();
    const UniqueInternetHandle connection = BareHttpConnection(session.Get(), target.port);
    // The request path joins directory and name with "/", e.g. "/files" and "a.bin" give
    // "/files/a.bin".
    return BareGet(connection.Get(), target.directory + L"/" + target.name, target.local);
}

// Fetches every name of the list in the file `target.name` ("/"-separated, one a
// line, relative to `target.directory`) with `fetch`, each to `local` + "\" + its index.
bool FetchListed(const Target& target, const std::function<bool(const std::wstring&, const std::wstring&)>& fetch)
{
    // `target.name` is a local path here, read whole before any request is made.
    const std::optional<std::string> list = ReadFileBytes(target.name);
    if (!list)
        return false;
    size_t start = 0;
    // Each pass takes the text up to the next '\n'; the last line needs no newline, and a trailing
    // newline ends the loop without an empty name. E.g. "a\nb/c\n" fetches directory + "/a" and
    // directory + "/b/c" to files named 0 and 1 in the folder `local`, stopping at the first
    // failed fetch.
    for (int index = 0; start < list->size(); ++index) {
        const size_t end = list->find('\n', start);
        const std::string name = list->substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? list->size() : end + 1;
        // Each byte of the name becomes one wide character, so names are taken as single-byte
        // text.
        const std::wstring path = target.directory + L"/" + std::wstring(name.begin(), name.end());
        if (!fetch(path, target.local + L"\\" + std::to_wstring(index)))
            return false;
    }
    return true;
}

bool BareHttpList(const Target& target)
{
    const UniqueInternetHandle session = BareSession();
    const UniqueInternetHandle connection = BareHttpConnection(session.Get(), target.port);
    // The lambda captures the connection by reference, so every GET of the list goes over that one
    // connection handle.
    return FetchListed(target, [&](const std::wstring& path, const std::wstring& local) {
        return BareGet(connection.Get(), path, local);
    });
}

bool Digest(const Target& target)
{
    // In the digest mode `directory` holds the FILE argument.
    HelpReadFile source(target.directory);
    std::wstring digest;
    return source.IsOpen() && ComputeDigest(source, digest) == ERROR_SUCCESS;
}

UniqueInternetHandle BareFtpConnection(HINTERNET session, const Target& target)
{
    // INTERNET_FLAG_PASSIVE has the server open the data port, so the client makes only outgoing
    // connections.
    return UniqueInternetHandle(InternetConnectW(session, L"127.0.0.1", target.port, target.user.c_str(),
                                                 target.password.c_str(), INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE,
                                                 0));
}

bool BareFtpGet(HINTERNET connection, const std::wstring& remote, const std::wstring& local)
{
    // FALSE for fFailIfExists overwrites an existing local file; the binary type copies the bytes
    // without line-end translation.
    return FtpGetFileW(connection, remote.c_str(), local.c_str(), FALSE, FILE_ATTRIBUTE_NORMAL,
                       INTERNET_FLAG_RELOAD | FTP_TRANSFER_TYPE_BINARY, 0);
}

bool BareFtp(const Target& target)
{
    const UniqueInternetHandle session = BareSession();
    const UniqueInternetHandle connection = BareFtpConnection(session.Get(), target);
    // The remote directory is set once, and the name is then fetched relative to it.
    return FtpSetCurrentDirectoryW(connection.Get(), target.directory.c_str()) &&
           BareFtpGet(connection.Get(), target.name, target.local);
}

bool BareFtpList(const Target& target)
{
    const UniqueInternetHandle session = BareSession();
    const UniqueInternetHandle connection = BareFtpConnection(session.Get(), target);
    // No current directory is set here: FetchListed already puts the directory in front of each
    // name.
    return FetchListed(target, [&](const std::wstring& path, const std::wstring& local) {
        return BareFtpGet(connection.Get(), path, local);
    });
}

SIZE_T PeakWorkingSet()
{
    // Zero-filled first, so a failed GetProcessMemoryInfo reports a peak of 0.
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    // The peak covers the whole process up to this call, startup included, not only the timed run.
    return counters.PeakWorkingSetSize;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // Exit status 2 marks a usage error, 1 a job that failed and 0 one that succeeded.
    if (argc < 3) {
        std::fputs("usage: transferbench MODE PORT DIRECTORY NAME LOCAL [USER PASSWORD] | digest FILE\n", stderr);
        return 2;
    }
    const std::wstring mode = argv[1];
    // digest needs only argv[2]; every other mode needs argv[2] through argv[5].
    if (mode != L"digest" && argc < 6) {
        std::fputs("transferbench: this mode needs PORT DIRECTORY NAME LOCAL\n", stderr);
        return 2;
    }
    // "digest FILE" takes its file in the place of the port.
    const Target target = mode == L"digest" ? Target{0, argv[2], L"", L"", L"", L""}
                                            : Target{static_cast<uint16_t>(_wtoi(argv[2])), argv[3], argv[4], argv[5],
                                                     argc > 7 ? argv[6] : L"", argc > 7 ? argv[7] : L""};
    // Mode names match exactly, letter case included; a name not in the table falls through to the
    // unknown-mode message.
    const struct {
        const wchar_t* name;
        bool (*run)(const Target&);
    } modes[] = {{L"ours-http", OursHttp}, {L"ours-https", OursHttps}, {L"bare-http", BareHttp}, {L"ours-ftp", OursFtp},
                 {L"bare-ftp", BareFtp},   {L"bare-http-list", BareHttpList}, {L"bare-ftp-list", BareFtpList},
                 {L"digest", Digest}};
    for (const auto& candidate : modes) {
        if (mode != candidate.name)
            continue;
        // Only the run itself is timed; argument handling and the memory query fall outside the
        // two counter reads.
        LARGE_INTEGER frequency, start, end;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        const bool ok = candidate.run(target);
        QueryPerformanceCounter(&end);
        // Ticks over ticks per second, e.g. 3,000,000 ticks at 10,000,000 per second print as
        // 0.300.
        const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
        // The line is printed whether or not the run succeeded; the exit status tells the two
        // apart.
        std::printf("%.3f %lu\n", seconds, static_cast<unsigned long>(PeakWorkingSet()));
        return ok ? 0 : 1;
    }
    std::fprintf(stderr, "unknown mode %ls\n", mode.c_str());
    return 2;
}
