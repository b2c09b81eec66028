#include "net/HttpConnect_win.h"

#include "net/ConnectionRules.h"

#include <optional>

namespace {

constexpr DWORD CONNECTION_FLAGS = INTERNET_FLAG_RELOAD | INTERNET_FLAG_DONT_CACHE | INTERNET_FLAG_TRANSFER_BINARY;
// Every request goes to the server: a cached copy of a version file would hide an update.
constexpr DWORD REQUEST_FLAGS = INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_RELOAD | INTERNET_FLAG_DONT_CACHE;

DWORD StatusCode(HINTERNET request)
{
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return 0;
    return status;
}

// The body length the server announced, if it did.
std::optional<uint64_t> ContentLength(HINTERNET request)
{
    wchar_t text[32] = {};
    DWORD size = sizeof text;
    if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr))
        return std::nullopt;
    wchar_t* end = nullptr;
    const uint64_t length = _wcstoui64(text, &end, 10);
    if (end == text || *end != L'\0')
        return std::nullopt;
    return length;
}

// Copies the response body. A body that ends short of its announced length
// broke off: it is a failure, not a file.
bool CopyBody(HINTERNET request, HANDLE file, const StopSignal& stop)
{
    const std::optional<uint64_t> announced = ContentLength(request);
    uint64_t copied = 0;
    return CopyToFile(request, file, stop, copied) && (!announced || *announced == copied);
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

bool HttpConnect::Download(const std::wstring& remoteName, const std::wstring& localPath, const StopSignal& stop)
{
    const std::wstring path = HttpRequestPath(m_curDir, remoteName);
    if (!IsConnected())
        return false;
    const UniqueInternetHandle request(HttpOpenRequestW(Connection(), L"GET", path.c_str(), L"HTTP/1.0", nullptr,
                                                        nullptr, REQUEST_FLAGS, INTERNET_CONTEXT));
    if (!request)
        return false;
    SetTimeouts(request.Get());
    if (!HttpSendRequestW(request.Get(), nullptr, 0, nullptr, 0))
        return false;
    if (StatusCode(request.Get()) != HTTP_STATUS_OK)
        return false;
    const UniqueFile file(CreateFileW(localPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    return CopyBody(request.Get(), file.Get(), stop);
}
