#include "app/HandOff_win.h"

#include "app/HandOff.h"
#include "framework/Event_win.h"
#include "framework/SystemFunction_win.h"
#include "framework/SystemVersion_win.h"
#include "framework/TickDeadline.h"
#include "framework/UniqueHandle_win.h"
#include "net/CreateConnection_win.h"

#include <sddl.h>
#include <tlhelp32.h>

#include <optional>
#include <vector>

namespace {

// How long WaitNamedPipeW waits for a busy pipe, and the pause between looks for a missing one.
constexpr DWORD PIPE_BUSY_WAIT_MS = 3000;
constexpr DWORD PIPE_LOOK_PAUSE_MS = 50;

std::wstring PipeName(const std::wstring& instanceKey)
{
    return L"\\\\.\\pipe\\" + instanceKey;
}

TickDeadline Within(DWORD milliseconds)
{
    return TickDeadline(GetTickCount(), milliseconds);
}

// Which process is at the other end of a pipe. Windows XP has no such query:
// there every check but these two stands (first instance, access list, the
// run's folders), and a system without elevation has no boundary of rights
// for a program that takes the pipe to cross.
using PipeProcessIdQuery = BOOL(WINAPI*)(HANDLE pipe, PULONG processId);

PipeProcessIdQuery PipeClientProcessIdQuery()
{
    return SystemFunction<PipeProcessIdQuery>(L"kernel32.dll", "GetNamedPipeClientProcessId");
}

PipeProcessIdQuery PipeServerProcessIdQuery()
{
    return SystemFunction<PipeProcessIdQuery>(L"kernel32.dll", "GetNamedPipeServerProcessId");
}

// The string form of the user this process runs as ("S-1-5-21-...").
std::optional<std::wstring> CurrentUserSid()
{
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken))
        return std::nullopt;
    const UniqueKernelHandle token(rawToken);
    DWORD size = 0;
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size))
        return std::nullopt;
    LPWSTR rawText = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, &rawText))
        return std::nullopt;
    const UniqueHandle<LocalMemoryTraits<LPWSTR>> text(rawText);
    return std::wstring(text.Get());
}

// A security descriptor that grants access to this user and the administrators only.
class OwnerOnlySecurity {
public:
    OwnerOnlySecurity()
    {
        const std::optional<std::wstring> user = CurrentUserSid();
        if (!user)
            return;
        const std::wstring sddl = L"D:P(A;;GA;;;" + *user + L")(A;;GA;;;BA)";
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
            m_descriptor.Reset(descriptor);
        m_attributes.lpSecurityDescriptor = m_descriptor.Get();
    }

    bool IsValid() const { return m_descriptor.IsValid(); }
    SECURITY_ATTRIBUTES* Attributes() { return &m_attributes; }

private:
    UniqueHandle<LocalMemoryTraits<PSECURITY_DESCRIPTOR>> m_descriptor;
    SECURITY_ATTRIBUTES m_attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// One overlapped operation on the server's end of the pipe, carried to its end:
// true when it succeeded before the deadline and before the client process ended.
class PipeOperation {
public:
    PipeOperation(HANDLE pipe, HANDLE client, const TickDeadline& deadline)
        : m_pipe(pipe), m_client(client), m_deadline(deadline), m_done(EventReset::Manual)
    {
        m_overlapped.hEvent = m_done.Handle();
    }

    OVERLAPPED* Overlapped() { return &m_overlapped; }

    // `started` is what the call that began the operation returned.
    bool Complete(BOOL started, DWORD& transferred)
    {
        const DWORD error = started ? ERROR_SUCCESS : GetLastError();
        transferred = 0;
        if (error == ERROR_PIPE_CONNECTED)
            return true;
        if (error != ERROR_SUCCESS && error != ERROR_IO_PENDING)
            return false;
        const HANDLE waits[] = {m_done.Handle(), m_client};
        const DWORD waited = WaitForMultipleObjects(2, waits, FALSE, m_deadline.RemainingMs(GetTickCount()));
        if (waited != WAIT_OBJECT_0)
            CancelIo(m_pipe);
        // Waits for a cancelled operation too: the system writes into m_overlapped until then.
        const bool succeeded = GetOverlappedResult(m_pipe, &m_overlapped, &transferred, TRUE) != FALSE;
        return succeeded && waited == WAIT_OBJECT_0;
    }

private:
    HANDLE m_pipe;
    HANDLE m_client;
    TickDeadline m_deadline;
    Event m_done;
    OVERLAPPED m_overlapped{};
};

// Connects the pipe to `client` itself; any other process that opens it first is sent away.
bool ConnectClient(HANDLE pipe, HANDLE client, const TickDeadline& deadline)
{
    const DWORD clientId = GetProcessId(client);
    const PipeProcessIdQuery clientProcessId = PipeClientProcessIdQuery();
    for (;;) {
        PipeOperation connect(pipe, client, deadline);
        DWORD unused = 0;
        if (!connect.Complete(ConnectNamedPipe(pipe, connect.Overlapped()), unused))
            return false;
        ULONG connectedId = 0;
        if (!clientProcessId || (clientProcessId(pipe, &connectedId) && connectedId == clientId))
            return true;
        DisconnectNamedPipe(pipe);
    }
}

bool WriteAll(HANDLE pipe, HANDLE client, const TickDeadline& deadline, const void* data, DWORD size)
{
    PipeOperation write(pipe, client, deadline);
    DWORD written = 0;
    return write.Complete(WriteFile(pipe, data, size, nullptr, write.Overlapped()), written) && written == size;
}

// Returns when the client has closed its end (it only reads, so a read on this
// end ends then), when it has ended, or at the deadline.
void WaitForClientToClose(HANDLE pipe, HANDLE client, const TickDeadline& deadline)
{
    PipeOperation read(pipe, client, deadline);
    BYTE unused = 0;
    DWORD transferred = 0;
    read.Complete(ReadFile(pipe, &unused, 1, nullptr, read.Overlapped()), transferred);
}

std::optional<DWORD> ParentProcessId()
{
    const UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return std::nullopt;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
        if (entry.th32ProcessID == self)
            return entry.th32ParentProcessID;
    }
    return std::nullopt;
}

std::optional<ULONGLONG> CreationTime(HANDLE process)
{
    FILETIME created{};
    FILETIME unused[3];
    if (!GetProcessTimes(process, &created, &unused[0], &unused[1], &unused[2]))
        return std::nullopt;
    return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Whether the pipe is served by the process that started this one: the parent's
// id, held by a process older than this one (not a later one that took over the
// number of a parent that has ended).
bool IsServedByParent(HANDLE pipe)
{
    const PipeProcessIdQuery serverProcessId = PipeServerProcessIdQuery();
    if (!serverProcessId)
        return true;
    ULONG serverId = 0;
    const std::optional<DWORD> parentId = ParentProcessId();
    if (!parentId || !serverProcessId(pipe, &serverId) || serverId != *parentId)
        return false;
    const UniqueKernelHandle server(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, serverId));
    const std::optional<ULONGLONG> serverCreated = server ? CreationTime(server.Get()) : std::nullopt;
    const std::optional<ULONGLONG> ownCreated = CreationTime(GetCurrentProcess());
    return serverCreated && ownCreated && *serverCreated <= *ownCreated;
}

// Opens the pipe for reading once it exists; none after HANDOFF_FIND_MS.
UniqueFile OpenPipe(const std::wstring& name)
{
    const TickDeadline deadline = Within(HANDOFF_FIND_MS);
    for (;;) {
        if (WaitNamedPipeW(name.c_str(), PIPE_BUSY_WAIT_MS)) {
            UniqueFile pipe(CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                        nullptr));
            if (pipe || GetLastError() != ERROR_PIPE_BUSY)
                return pipe;
        } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
            return UniqueFile();
        }
        if (deadline.RemainingMs(GetTickCount()) == 0)
            return UniqueFile();
        Sleep(PIPE_LOOK_PAUSE_MS);
    }
}

// The pipe mode that refuses clients on other machines; Windows XP has none, and
// there the access list alone keeps them out.
DWORD LocalClientsOnly()
{
    return IsVistaOrLater() ? PIPE_REJECT_REMOTE_CLIENTS : 0;
}

bool ReadAll(HANDLE pipe, void* data, DWORD size)
{
    auto* next = static_cast<BYTE*>(data);
    while (size > 0) {
        DWORD read = 0;
        if (!ReadFile(pipe, next, size, &read, nullptr) || read == 0)
            return false;
        next += read;
        size -= read;
    }
    return true;
}

} // namespace

bool SendHandOff(const UpdateContext& context, const std::wstring& instanceKey, HANDLE client)
{
    const TickDeadline deadline = Within(HANDOFF_SERVE_MS);
    OwnerOnlySecurity security;
    if (!security.IsValid())
        return false;
    // Duplex only so that this end learns when the client has closed its own.
    const UniqueFile pipe(CreateNamedPipeW(
        PipeName(instanceKey).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | LocalClientsOnly(), 1, 0, 0, PIPE_BUSY_WAIT_MS,
        security.Attributes()));
    if (!pipe || !ConnectClient(pipe.Get(), client, deadline))
        return false;
    const std::vector<uint8_t> message = HandOffMessage(context);
    const bool sent = WriteAll(pipe.Get(), client, deadline, message.data(), static_cast<DWORD>(message.size()));
    if (sent)
        WaitForClientToClose(pipe.Get(), client, deadline);
    DisconnectNamedPipe(pipe.Get());
    return sent;
}

std::unique_ptr<UpdateContext> ReceiveHandOff(const std::wstring& instanceKey, const UpdateContext& own)
{
    const UniqueFile pipe = OpenPipe(PipeName(instanceKey));
    if (!pipe || !IsServedByParent(pipe.Get()))
        return nullptr;
    uint32_t length = 0;
    if (!ReadAll(pipe.Get(), &length, sizeof length) || length > MAX_HANDOFF_BODY)
        return nullptr;
    std::vector<uint8_t> body(length);
    if (!ReadAll(pipe.Get(), body.data(), length))
        return nullptr;
    std::unique_ptr<UpdateContext> context = DecodeHandOffBody(body.data(), body.size());
    if (!context || !IsForProgram(*context, own))
        return nullptr;
    context->connection = CreateConnection(context->serverConfig);
    return context;
}
