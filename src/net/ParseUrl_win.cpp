/*
 * Turns a URL into a ServerUrl by canonicalising it with InternetCanonicalizeUrlW and cracking the
 * result with InternetCrackUrlW, each into buffers of INTERNET_MAX_URL_LENGTH plus one characters.
 * The port is checked with UrlPortIsValid on the canonical text before cracking, and a port of
 * zero falls back to DefaultPort of the scheme.
 */
#include "net/ParseUrl_win.h"

#include <windows.h>
#include <wininet.h>

#include <vector>

// The cracked scheme is stored as serviceType unchanged, which holds only while these numbers
// agree.
static_assert(INTERNET_SCHEME_FTP == INET_SERVICE_FTP && INTERNET_SCHEME_HTTP == INET_SERVICE_HTTP &&
                  INTERNET_SCHEME_HTTPS == INET_SERVICE_HTTPS,
              "the platform's scheme numbers are the service numbers");

namespace {

// Room for the longest URL the platform handles, and its terminator.
constexpr DWORD URL_BUFFER_CHARS = INTERNET_MAX_URL_LENGTH + 1;

std::optional<std::wstring> Canonicalize(const std::wstring& url)
{
    std::vector<wchar_t> canonical(URL_BUFFER_CHARS);
    DWORD length = URL_BUFFER_CHARS;
    // `length` goes in as the buffer size and comes back as the characters written without the
    // terminator; a URL too long for the buffer fails the call.
    if (!InternetCanonicalizeUrlW(url.c_str(), canonical.data(), &length, 0))
        return std::nullopt;
    return std::wstring(canonical.data(), length);
}

} // namespace

std::optional<ServerUrl> ParseUrl(const std::wstring& url)
{
    const std::optional<std::wstring> canonical = Canonicalize(url);
    if (!canonical || !UrlPortIsValid(*canonical))
        return std::nullopt;
    std::vector<wchar_t> server(URL_BUFFER_CHARS);
    std::vector<wchar_t> path(URL_BUFFER_CHARS);
    std::vector<wchar_t> extra(URL_BUFFER_CHARS);
    // Zeroed, so only the host, path and extra-info parts are asked for, each into its own buffer.
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = server.data();
    parts.dwHostNameLength = URL_BUFFER_CHARS;
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = URL_BUFFER_CHARS;
    parts.lpszExtraInfo = extra.data();
    parts.dwExtraInfoLength = URL_BUFFER_CHARS;
    // Decoding needs the buffers above: it writes the parts apart from the URL.
    if (!InternetCrackUrlW(canonical->c_str(), static_cast<DWORD>(canonical->size()), ICU_DECODE | ICU_ESCAPE,
                           &parts))
        return std::nullopt;
    ServerUrl parsed;
    parsed.serviceType = parts.nScheme;
    parsed.server.assign(server.data(), parts.dwHostNameLength);
    // Path and extra info (query and fragment) together make the object; an empty result becomes
    // "/".
    parsed.object.assign(path.data(), parts.dwUrlPathLength);
    parsed.object.append(extra.data(), parts.dwExtraInfoLength);
    if (parsed.object.empty())
        parsed.object = L"/";
    // An empty or zero port names none.
    parsed.port = parts.nPort != 0 ? parts.nPort : DefaultPort(parsed.serviceType);
    return parsed;
}
