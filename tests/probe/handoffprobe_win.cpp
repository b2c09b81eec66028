// Takes part in hand-offs for the Windows tests, as a second real process.
// Each mode writes its result to OUTFILE.
//
//   handoffprobe receive KEY OUTFILE   the run its parent offers on KEY: the
//                                      hex bytes of its body and "connection",
//                                      or "none"; then the milliseconds it took
//   handoffprobe location OUTFILE      the folders it would accept a run for
//   handoffprobe squat KEY HEXBODY     makes the pipe of KEY itself and offers
//                                      HEXBODY to the first client that comes
//   handoffprobe elevated OUTFILE      IsElevated(): "1" or "0"
#include "app/Elevation_win.h"
#include "app/HandOff.h"
#include "app/HandOff_win.h"
#include "config/InstallLayout_win.h"
#include "framework/UniqueHandle_win.h"

#include "HexText.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// How long the squatter keeps its pipe after the client has read or left.
constexpr DWORD SQUAT_LINGER_MS = 2000;

UpdateContext OwnLocation()
{
    return UpdateContext(ServerConfig(), CurrentProgramLocation());
}

void WriteResult(const wchar_t* path, const std::string& text)
{
    FILE* file = _wfopen(path, L"wb");
    if (!file)
        return;
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

int Receive(const wchar_t* key, const wchar_t* outFile)
{
    const DWORD started = GetTickCount();
    const std::unique_ptr<UpdateContext> context = ReceiveHandOff(key, OwnLocation());
    const std::string taken = std::to_string(static_cast<DWORD>(GetTickCount() - started));
    if (!context)
        WriteResult(outFile, "none " + taken);
    else
        WriteResult(outFile, HexText(EncodeHandOffBody(*context)) + (context->connection ? " connection " : " - ") + taken);
    return 0;
}

int Location(const wchar_t* outFile)
{
    const UpdateContext own = OwnLocation();
    WriteResult(outFile, Narrow(own.workDir) + "\n" + Narrow(own.moduleDir) + "\n" + Narrow(own.exeName) + "\n" +
                             Narrow(own.suiteRoot) + "\n");
    return 0;
}

int Squat(const wchar_t* key, const wchar_t* hexBody)
{
    const std::wstring name = std::wstring(L"\\\\.\\pipe\\") + key;
    const UniqueFile pipe(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 3000, nullptr));
    if (!pipe)
        return 1;
    if (!ConnectNamedPipe(pipe.Get(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)
        return 1;
    const std::vector<uint8_t> body = BytesOfHexText(hexBody);
    const auto length = static_cast<uint32_t>(body.size());
    DWORD written = 0;
    WriteFile(pipe.Get(), &length, sizeof length, &written, nullptr);
    WriteFile(pipe.Get(), body.data(), length, &written, nullptr);
    FlushFileBuffers(pipe.Get());
    Sleep(SQUAT_LINGER_MS);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"receive" && argc == 4)
        return Receive(argv[2], argv[3]);
    if (mode == L"location" && argc == 3)
        return Location(argv[2]);
    if (mode == L"squat" && argc == 4)
        return Squat(argv[2], argv[3]);
    if (mode == L"elevated" && argc >= 3) {
        WriteResult(argv[2], IsElevated() ? "1" : "0");
        return 0;
    }
    std::fputs("usage: handoffprobe receive KEY OUTFILE | location OUTFILE | squat KEY HEXBODY | "
               "elevated OUTFILE [-unelevated]\n", stderr);
    return 2;
}
