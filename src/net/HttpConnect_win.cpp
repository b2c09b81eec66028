#include "net/HttpConnect_win.h"

#include "net/ConnectionRules.h"

#include <optional>
#include <string>

namespace {

constexpr DWORD STATUS_PERMANENT_REDIRECT = 308;
constexpr DWORD STATUS_RANGE_NOT_SATISFIABLE = 416;

constexpr DWORD CONNECTION_FLAGS = INTERNET_FLAG_RELOAD | INTERNET_FLAG_DONT_CACHE | INTERNET_FLAG_TRANSFER_BINARY;
// Every request goes to the server: a cached copy of a version file would hide an update.
// Redirects are followed here, not by the platform, which would send later requests to the new place.
constexpr DWORD REQUEST_FLAGS =
    INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_RELOAD | INTERNET_FLAG_DONT_CACHE | INTERNET_FLAG_NO_AUTO_REDIRECT;

DWORD StatusCode(HINTERNET request)
{
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return 0;
    return status;
}


std::optional<std::wstring> HeaderText(HINTERNET request, DWORD query)
{
    wchar_t text[2048] = {};
    DWORD size = sizeof text - sizeof(wchar_t);
    if (!HttpQueryInfoW(request, query, text, &size, nullptr))
        return std::nullopt;
    return std::wstring(text);
}

// The body length the server announced, if it did.
std::optional<uint64_t> ContentLength(HINTERNET request)
{
    const std::optional<std::wstring> text = HeaderText(request, HTTP_QUERY_CONTENT_LENGTH);
    if (!text || text->empty() || text->size() > 19 || text->find_first_not_of(L"0123456789") != std::wstring::npos)
        return std::nullopt;
    return std::stoull(*text);
}

// Writes the response body, of at most `maxBytes`, into the partial file from
// `start` on. A body that ends short of its announced length broke off.
CallResult CopyBody(HINTERNET request, const std::wstring& partial, uint64_t start, uint64_t maxBytes,
                    const StopSignal& stop)
{
    const std::optional<uint64_t> announced = ContentLength(request);
    uint64_t copied = 0;
    CallResult copy{false, ERROR_FILE_TOO_LARGE};
    if (!announced || *announced <= maxBytes) {
        const UniqueFile file = OpenForWritingAt(partial, start);
        copy = file ? CopyToFile(InternetPieces(request), file.Get(), stop, announced, maxBytes, copied)
                    : CallResult::LastError();
    }
    copy = SettlePart(partial, copy, stop);
    if (copy.ok && announced && *announced != copied)
        return {false, ERROR_INTERNET_CONNECTION_ABORTED};
    return copy;
}

bool IsRedirect(DWORD status)
{
    return status == HTTP_STATUS_MOVED || status == HTTP_STATUS_REDIRECT || status == HTTP_STATUS_REDIRECT_METHOD ||
           status == HTTP_STATUS_REDIRECT_KEEP_VERB || status == STATUS_PERMANENT_REDIRECT;
}

// Where the body of this response begins in the file: 0 for a whole file, the
// offset asked for when the server sends the rest; none for anything else.
std::optional<uint64_t> BodyOffset(HINTERNET request, DWORD status, uint64_t asked)
{
    if (status == HTTP_STATUS_OK)
        return 0;
    if (status != HTTP_STATUS_PARTIAL_CONTENT || asked == 0)
        return std::nullopt;
    const std::optional<std::wstring> range = HeaderText(request, HTTP_QUERY_CONTENT_RANGE);
    if (!range || ContentRangeStart(*range) != asked)
        return std::nullopt;
    return asked;
}

} // namespace

HttpConnect::HttpConnect(const ServerAddress& address)
    : WinInetConnect(address, INTERNET_SERVICE_HTTP, CONNECTION_FLAGS)
{
}

bool HttpConnect::ChangeDir(const std::wstring& directory)
{
    m_curDir = directory;
    return true;
}

bool HttpConnect::Download(const std::wstring& remoteName, const std::wstring& localPath, uint64_t maxBytes,
                           const StopSignal& stop)
{
    m_tooLarge = false;
    m_missing = false;
    if (!IsConnected())
        return false;
    const std::wstring partial = PartialPath(localPath);
    RedirectTarget target{Address().server, Address().port, HttpRequestPath(m_curDir, remoteName)};
    for (int redirects = 0; redirects <= MAX_REDIRECTS; ++redirects) {
        // A redirect is followed on a connection of its own; the next request starts at the configured server again.
        UniqueInternetHandle elsewhere;
        HINTERNET connection = Connection();
        if (redirects > 0) {
            elsewhere.Reset(InternetConnectW(Session(), target.host.c_str(), target.port, L"", L"",
                                             INTERNET_SERVICE_HTTP, CONNECTION_FLAGS, INTERNET_CONTEXT));
            connection = elsewhere.Get();
        }
        if (!connection)
            return false;
        const uint64_t offset = FileSizeOf(partial);
        const UniqueInternetHandle request(HttpOpenRequestW(connection, L"GET", target.path.c_str(), L"HTTP/1.1",
                                                            nullptr, nullptr, REQUEST_FLAGS, INTERNET_CONTEXT));
        if (!request)
            return false;
        SetTimeouts(request.Get());
        const std::wstring range = offset > 0 ? L"Range: bytes=" + std::to_wstring(offset) + L"-\r\n" : L"";
        if (!HttpSendRequestW(request.Get(), range.empty() ? nullptr : range.c_str(), static_cast<DWORD>(range.size()),
                              nullptr, 0))
            return false;
        const DWORD status = StatusCode(request.Get());
        if (IsRedirect(status)) {
            const std::optional<std::wstring> location = HeaderText(request.Get(), HTTP_QUERY_LOCATION);
            const std::optional<RedirectTarget> next = location ? ReadRedirect(*location, target) : std::nullopt;
            if (!next)
                return false;
            target = *next;
            continue;
        }
        m_missing = status == HTTP_STATUS_NOT_FOUND || status == HTTP_STATUS_GONE;
        if (status == STATUS_RANGE_NOT_SATISFIABLE) {
            DeleteFileW(partial.c_str()); // not a part of the file the server has now
            return false;
        }
        const std::optional<uint64_t> start = BodyOffset(request.Get(), status, offset);
        if (!start)
            return false;
        const CallResult copy = *start <= maxBytes ? CopyBody(request.Get(), partial, *start, maxBytes - *start, stop)
                                                   : CallResult{false, ERROR_FILE_TOO_LARGE};
        m_tooLarge = copy.error == ERROR_FILE_TOO_LARGE;
        return copy.ok && CompletePartial(localPath);
    }
    return false;
}
