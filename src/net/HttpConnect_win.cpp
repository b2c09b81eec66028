#include "net/HttpConnect_win.h"

#include "framework/Text.h"
#include "net/ConnectionRules.h"
#include "net/SystemRoots_win.h"
#include "version.h"

namespace {

constexpr long STATUS_OK = 200;
constexpr long STATUS_PARTIAL_CONTENT = 206;
constexpr long STATUS_NOT_FOUND = 404;
constexpr long STATUS_GONE = 410;
constexpr long STATUS_RANGE_NOT_SATISFIABLE = 416;

// The name every request announces.
const char* const AGENT_NAME = "morvex/" MORVEX_VERSION_TEXT;

// A report is given up after this long: it never holds a run up.
constexpr uint32_t REPORT_TIMEOUT_MS = 5000;

size_t IgnoreAnswer(char*, size_t size, size_t count, void*)
{
    return size * count;
}

bool IsRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

long StatusOf(const Transfer& transfer)
{
    long status = 0;
    curl_easy_getinfo(transfer.easy.Get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
}

std::wstring Widened(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

} // namespace

HttpConnect::HttpConnect(const ServerAddress& address, bool secure)
    : CurlConnect(address, HTTP_PARALLEL_TRANSFERS), m_secure(secure), m_trustedRoots(SystemRootCertificates())
{
}

bool HttpConnect::ChangeDir(const std::wstring& directory)
{
    m_curDir = directory;
    return true;
}

std::optional<std::string> HttpConnect::UrlOf(const std::wstring& remotePath) const
{
    return ToUtf8(TargetUrl({Address().server, Address().port, Widened(PercentEncoded(ToUtf8(remotePath))), m_secure}));
}

void HttpConnect::SetRequestOptions(CURL* easy, const std::string& url)
{
    // A redirect may lead from HTTP to HTTPS (never back: ReadRedirect).
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // TLS 1.2 or later, whatever the system offers; the certificate and the host name are always checked.
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_blob roots{m_trustedRoots.data(), m_trustedRoots.size(), CURL_BLOB_COPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &roots);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, AGENT_NAME);
    // The system's proxy for this URL, or none: never the environment's, which libcurl would read otherwise.
    curl_easy_setopt(easy, CURLOPT_PROXY, CurlProxyOption(m_systemProxy.For(Widened(url))).c_str());
    // Paths go as written: "/./name" is what was asked for.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    // Redirects are followed by Judge, one request at a time.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
}

void HttpConnect::SendReport(const std::string& pathAndQuery)
{
    const UniqueCurlEasy easy(CurlIsReady() ? curl_easy_init() : nullptr);
    if (!easy)
        return;
    const std::string url = ToUtf8(TargetUrl({Address().server, Address().port, Widened(pathAndQuery), m_secure}));
    curl_easy_setopt(easy.Get(), CURLOPT_URL, url.c_str());
    SetRequestOptions(easy.Get(), url);
    curl_easy_setopt(easy.Get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.Get(), CURLOPT_TIMEOUT_MS, static_cast<long>(REPORT_TIMEOUT_MS));
    // The answer is not read: the report never changes how the run ended.
    curl_easy_setopt(easy.Get(), CURLOPT_WRITEFUNCTION, &IgnoreAnswer);
    curl_easy_perform(easy.Get());
}

void HttpConnect::SetProtocolOptions(Transfer& transfer)
{
    CURL* easy = transfer.easy.Get();
    SetRequestOptions(easy, transfer.url);
    if (transfer.resumeFrom > 0)
        curl_easy_setopt(easy, CURLOPT_RANGE, (std::to_string(transfer.resumeFrom) + "-").c_str());
}

std::optional<uint64_t> HttpConnect::BodyStart(Transfer& transfer)
{
    const long status = StatusOf(transfer);
    if (status == STATUS_OK)
        return 0;
    if (status == STATUS_PARTIAL_CONTENT && transfer.resumeFrom > 0 &&
        ContentRangeStart(Widened(transfer.contentRange)) == transfer.resumeFrom)
        return transfer.resumeFrom;
    return std::nullopt;
}

AttemptVerdict HttpConnect::Judge(Transfer& transfer, CURLcode)
{
    const long status = StatusOf(transfer);
    if (transfer.bodyRefused && IsRedirect(status)) {
        const std::optional<RedirectTarget> from = ReadRedirect(Widened(transfer.url), {});
        const std::optional<RedirectTarget> next =
            from ? ReadRedirect(Widened(transfer.location), *from) : std::nullopt;
        if (!next || transfer.redirects == MAX_REDIRECTS)
            return {};
        ++transfer.redirects;
        transfer.url = ToUtf8(TargetUrl(*next));
        return {AttemptVerdict::Again};
    }
    if (transfer.bodyRefused && (status == STATUS_NOT_FOUND || status == STATUS_GONE))
        return {AttemptVerdict::Final, TransferOutcome::Missing};
    // Not a part of the file the server has now.
    if (transfer.bodyRefused && status == STATUS_RANGE_NOT_SATISFIABLE)
        DeleteFileW(PartialPath(transfer.localPath).c_str());
    return {};
}
