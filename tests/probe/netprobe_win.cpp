// Runs transfer-layer operations against a server and prints each result, so
// that tests can pair what the layer did with what the server saw.
//
//   netprobe PROTOCOL HOST PORT USER PASSWORD [--reconnect-wait MS] OPERATION...
//
// The connection is made as the updater makes it, from the protocol and port
// texts; --reconnect-wait makes an FTP connection with a shorter wait instead.
// Operations, one output line each ("operation -> result"):
//   kind                the connection's class: ftp or http (for HTTPS too); "none" for every
//                       operation when the protocol names no connection
//   session, connected  whether the session and the connection are open
//   cd:DIR              ChangeDir
//   get:REMOTE=LOCAL    Download
//   getall:REMOTE=LOCAL|REMOTE=LOCAL...
//                       Queue each, then NextFinished until none: one line per
//                       file as it finishes ("REMOTE -> fetched", "failed",
//                       "missing" or "too large"), then "getall -> done"
//   stopafter:MS        requests the stop MS milliseconds later, for every later get
//   dir                 CurrentDir
#include "framework/Text.h"
#include "net/CreateConnection_win.h"
#include "net/FtpConnect_win.h"
#include "net/HttpConnect_win.h"

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// One line "operation -> result"; line ends inside the operation are written as "\r" and "\n".
void Print(const std::wstring& operation, const std::wstring& result)
{
    std::wstring line = ReplaceAll(ReplaceAll(operation, L"\r", L"\\r"), L"\n", L"\\n") + L" -> " + result + L"\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(), size, nullptr,
                        nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

// The stop every transfer of the probe is given.
StopSignal g_stop;

const wchar_t* OutcomeName(TransferOutcome outcome)
{
    switch (outcome) {
    case TransferOutcome::Fetched:
        return L"fetched";
    case TransferOutcome::Missing:
        return L"missing";
    case TransferOutcome::TooLarge:
        return L"too large";
    default:
        return L"failed";
    }
}

std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator)
{
    std::vector<std::wstring> parts;
    for (size_t start = 0;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::wstring::npos)
            return parts;
        start = end + 1;
    }
}

const wchar_t* Flag(bool value)
{
    return value ? L"true" : L"false";
}

std::wstring After(const std::wstring& operation, const wchar_t* prefix)
{
    return operation.substr(wcslen(prefix));
}

// Runs one operation; false when it is not understood.
bool Run(Connect& connection, const std::wstring& operation)
{
    if (operation == L"kind") {
        Print(operation, dynamic_cast<HttpConnect*>(&connection) ? L"http" : L"ftp");
    } else if (operation == L"session") {
        Print(operation, Flag(connection.HasSession()));
    } else if (operation == L"connected") {
        Print(operation, Flag(connection.IsConnected()));
    } else if (operation == L"dir") {
        Print(operation, connection.CurrentDir());
    } else if (StartsWith(operation, L"cd:")) {
        Print(operation, Flag(connection.ChangeDir(After(operation, L"cd:"))));
    } else if (StartsWith(operation, L"get:")) {
        const std::wstring names = After(operation, L"get:");
        const size_t equals = names.find(L'=');
        if (equals == std::wstring::npos)
            return false;
        Print(operation,
              Flag(connection.Download(names.substr(0, equals), names.substr(equals + 1), Connect::ANY_SIZE, g_stop)));
    } else if (StartsWith(operation, L"getall:")) {
        const std::vector<std::wstring> pairs = Split(After(operation, L"getall:"), L'|');
        for (size_t tag = 0; tag < pairs.size(); ++tag) {
            const size_t equals = pairs[tag].find(L'=');
            if (equals == std::wstring::npos)
                return false;
            connection.Queue(tag, {pairs[tag].substr(0, equals), pairs[tag].substr(equals + 1), Connect::ANY_SIZE});
        }
        while (const std::optional<FinishedTransfer> finished = connection.NextFinished(g_stop))
            Print(pairs[finished->tag].substr(0, pairs[finished->tag].find(L'=')), OutcomeName(finished->outcome));
        Print(L"getall", L"done");
    } else if (StartsWith(operation, L"stopafter:")) {
        const DWORD delay = static_cast<DWORD>(_wtoi(After(operation, L"stopafter:").c_str()));
        std::thread([delay] {
            Sleep(delay);
            g_stop.Request();
        }).detach();
    } else {
        return false;
    }
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 6) {
        std::fputs("usage: netprobe PROTOCOL HOST PORT USER PASSWORD [--reconnect-wait MS] OPERATION...\n", stderr);
        return 2;
    }
    ServerConfig config;
    config.useDefault = 0;
    config.protocol = argv[1];
    config.host = argv[2];
    config.port = argv[3];
    config.user = argv[4];
    config.password = argv[5];
    int next = 6;
    std::unique_ptr<Connect> connection;
    if (next + 1 < argc && std::wstring(argv[next]) == L"--reconnect-wait") {
        const ServerAddress address{config.host, config.user, config.password,
                                    static_cast<uint16_t>(_wtoi(config.port.c_str()))};
        connection = std::make_unique<FtpConnect>(address, static_cast<DWORD>(_wtoi(argv[next + 1])));
        next += 2;
    } else {
        connection = CreateConnection(config);
    }
    for (; next < argc; ++next) {
        // A protocol the layer does not speak makes no connection.
        if (!connection) {
            Print(argv[next], L"none");
            continue;
        }
        if (!Run(*connection, argv[next])) {
            std::fprintf(stderr, "unknown operation: %ls\n", argv[next]);
            return 2;
        }
    }
    return 0;
}
