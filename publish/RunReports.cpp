/*
 * Reads an access log to learn how updater runs ended. Fields splits a line into words,
 * [bracketed] texts and "quoted" texts. ParseLogLine checks the common-format shape and takes out
 * the method and target. ReadReportLine keeps GET requests for the report path and hands their
 * query to ParseReportQuery, which uses the STATUSES table to map a status name to its RunStatus.
 * ReportTally counts the results per release and per status, and Format prints the totals.
 */
#include "RunReports.h"

#include "engine/ReleaseManifest.h"

#include <algorithm>
#include <cctype>
#include <iomanip>
#include <sstream>
#include <utility>
#include <vector>

namespace {

struct StatusName {
    RunStatus status;
    std::string_view name;
    bool failure;
};

// Every RunStatus value has exactly one row, so the search in Named always finds one. The last
// column decides whether a run counts toward a release's failure share.
constexpr StatusName STATUSES[] = {
    {RunStatus::Success, "success", false},
    {RunStatus::RolledBack, "rolled-back", true},
    {RunStatus::Refused, "refused", true},
    {RunStatus::DownloadFailed, "download-failed", true},
    {RunStatus::Busy, "busy", false},
    {RunStatus::NoSpace, "no-space", true},
    {RunStatus::Stopped, "stopped", false},
    {RunStatus::Other, "other", true},
};

const StatusName& Named(RunStatus status)
{
    return *std::find_if(std::begin(STATUSES), std::end(STATUSES),
                         [&](const StatusName& named) { return named.status == status; });
}

// A field of a log line: a word, a [bracketed] text or a "quoted" one (with backslash escapes).
struct Field {
    char kind; // 'w', '[' or '"'
    std::string_view text;
};

// The end of the field that starts at `at`, or npos when it does not end.
size_t FieldEnd(std::string_view line, size_t at)
{
    // The returned position is that of the field's last character. For a word, this is the
    // character before the next space or before the end. For example, in "GET x" starting at 0 the
    // space is at 3, so the result is 2.
    if (line[at] == '[')
        return line.find(']', at);
    if (line[at] != '"')
        return std::min(line.find(' ', at), line.size()) - 1;
    for (size_t i = at + 1; i < line.size(); ++i) {
        // A backslash skips the character after it, so an escaped quote does not close the field.
        if (line[i] == '\\')
            ++i;
        else if (line[i] == '"')
            return i;
    }
    return std::string_view::npos;
}

// The fields of `line`, each followed by a space or the end; none when one is empty or does not end.
std::optional<std::vector<Field>> Fields(std::string_view line)
{
    std::vector<Field> fields;
    for (size_t at = 0; at < line.size(); ++at) { // ++at passes over the space after a field
        // A space here means two spaces in a row or a leading space, which is an empty field, so
        // the whole line is rejected.
        const size_t end = line[at] == ' ' ? std::string_view::npos : FieldEnd(line, at);
        // Each field must be followed by a space or the end of the line. This rejects text like
        // "[a]b".
        if (end == std::string_view::npos || (end + 1 < line.size() && line[end + 1] != ' '))
            return std::nullopt;
        const bool word = line[at] != '[' && line[at] != '"';
        fields.push_back({word ? 'w' : line[at],
                          word ? line.substr(at, end + 1 - at) : line.substr(at + 1, end - at - 1)});
        at = end + 1;
    }
    return fields;
}

bool IsDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

int HexValue(char c)
{
    const std::string_view digits = "0123456789abcdef";
    const size_t at = digits.find(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// `text` with its %XX escapes (and in a query, "+") decoded; none when an escape is broken.
std::optional<std::string> Decoded(std::string_view text, bool plusIsSpace)
{
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += plusIsSpace && text[i] == '+' ? ' ' : text[i];
            continue;
        }
        // The two digits must both lie before the end. "%41" decodes to one character, while a
        // trailing "%4" makes the whole text unreadable.
        const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

// Versions and protocols are printed: short printable texts only, or nothing where allowed.
bool IsShownText(const std::string& text, bool mayBeEmpty)
{
    return (mayBeEmpty && text.empty()) || IsVersionText(text);
}

bool IsReportPath(const std::string& path, const std::string& reportPath)
{
    const std::string_view ending = "/report";
    if (!reportPath.empty())
        return path == reportPath;
    // With no report path configured, any path ending in "/report" matches, such as
    // "/updates/report" or "/report" itself.
    return path.size() >= ending.size() && path.compare(path.size() - ending.size(), ending.size(), ending) == 0;
}

} // namespace

std::string_view RunStatusName(RunStatus status)
{
    return Named(status).name;
}

bool IsFailure(RunStatus status)
{
    return Named(status).failure;
}

std::optional<LoggedRequest> ParseLogLine(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const std::optional<std::vector<Field>> fields = Fields(line);
    if (!fields)
        return std::nullopt;
    // host ident user [time] "request" status bytes; in the combined format "referer" "agent", and
    // whatever fields a server's own format adds after them
    std::string kinds;
    for (const Field& field : *fields)
        kinds += field.kind;
    // A line with fewer than seven fields compares as a shorter string and is rejected here. This
    // keeps the later reads of fields 4 to 6 in range.
    if (kinds.compare(0, 7, "www[\"ww") != 0)
        return std::nullopt;
    const std::string_view status = (*fields)[5].text;
    const std::string_view bytes = (*fields)[6].text;
    if (status.size() != 3 || !IsDigits(status) || (bytes != "-" && !IsDigits(bytes)))
        return std::nullopt;
    const std::string_view request = (*fields)[4].text;
    // "METHOD TARGET HTTP/1.1"
    const size_t first = request.find(' ');
    const size_t last = request.rfind(' ');
    // The request must have exactly two spaces, a non-empty method and target, and a protocol
    // starting with "HTTP/". For "GET /r?x HTTP/1.1", first is 3 and last is 8, so the target is
    // "/r?x".
    if (std::count(request.begin(), request.end(), ' ') != 2 || first == 0 || last == first + 1 ||
        request.substr(last + 1, 5) != "HTTP/")
        return std::nullopt;
    return LoggedRequest{std::string(request.substr(0, first)),
                         std::string(request.substr(first + 1, last - first - 1))};
}

std::optional<RunReport> ParseReportQuery(std::string_view query)
{
    std::map<std::string, std::string> values;
    // The `<=` lets a trailing empty piece be visited. That piece, and any empty piece from "&&",
    // is skipped.
    for (size_t start = 0; start <= query.size();) {
        const size_t end = std::min(query.find('&', start), query.size());
        const std::string_view pair = query.substr(start, end - start);
        start = end + 1;
        if (pair.empty())
            continue;
        // A pair with no "=" has an empty value. A name that appears twice makes the whole query
        // unreadable.
        const size_t equals = std::min(pair.find('='), pair.size());
        const std::optional<std::string> name = Decoded(pair.substr(0, equals), true);
        const std::optional<std::string> value = Decoded(pair.substr(std::min(equals + 1, pair.size())), true);
        if (!name || !value || !values.emplace(*name, *value).second)
            return std::nullopt;
    }
    // Looking up "status" inserts an empty value when the parameter is absent. No status row has
    // an empty name, so such a query is rejected.
    const auto status = std::find_if(std::begin(STATUSES), std::end(STATUSES),
                                     [&](const StatusName& named) { return named.name == values["status"]; });
    if (status == std::end(STATUSES))
        return std::nullopt;
    RunReport report{values["from"], values["to"], status->status, values["protocol"]};
    // The target release must be present; the starting version and the protocol may be empty.
    if (!IsShownText(report.to, false) || !IsShownText(report.from, true) || !IsShownText(report.protocol, true))
        return std::nullopt;
    return report;
}

LineReading ReadReportLine(std::string_view line, const std::string& reportPath)
{
    const std::optional<LoggedRequest> request = ParseLogLine(line);
    if (!request)
        return {LineKind::NoRequest, {}};
    const size_t question = request->target.find('?');
    // Only the path before "?" is percent-decoded, and "+" stays as it is, as in a URL path. A
    // report path that is itself percent-encoded in the log still matches.
    const std::optional<std::string> path = Decoded(std::string_view(request->target).substr(0, question), false);
    if (request->method != "GET" || !path || !IsReportPath(*path, reportPath))
        return {LineKind::OtherRequest, {}};
    const std::optional<RunReport> report =
        question == std::string::npos ? std::nullopt : ParseReportQuery(request->target.substr(question + 1));
    return report ? LineReading{LineKind::Report, *report} : LineReading{LineKind::UnreadableReport, {}};
}

ReportTally::ReportTally(std::string reportPath) : m_reportPath(std::move(reportPath)) {}

void ReportTally::AddLine(std::string_view line)
{
    const LineReading reading = ReadReportLine(line, m_reportPath);
    // Other requests are not counted anywhere; only lines that cannot be read and report requests
    // that cannot be read are shown as passed over.
    if (reading.kind == LineKind::NoRequest)
        ++m_unreadLines;
    else if (reading.kind == LineKind::UnreadableReport)
        ++m_unreadReports;
    else if (reading.kind == LineKind::Report)
        ++m_runs[reading.report.to][reading.report.status];
}

std::string ReportTally::Format() const
{
    std::ostringstream text;
    // A release appears in m_runs only after a report has been counted for it, so runs is never
    // zero and the division is safe. Releases print in string order, and statuses in enum order.
    for (const auto& [release, byStatus] : m_runs) {
        uint64_t runs = 0;
        uint64_t failed = 0;
        for (const auto& [status, count] : byStatus) {
            runs += count;
            // Busy and stopped runs count toward runs but not toward failed. For example, 3 runs
            // with 1 rolled back print as "33.3% failed".
            failed += IsFailure(status) ? count : 0;
        }
        text << "release " << release << ": " << runs << (runs == 1 ? " run, " : " runs, ") << std::fixed
             << std::setprecision(1) << 100.0 * static_cast<double>(failed) / static_cast<double>(runs) << "% failed\n";
        for (const auto& [status, count] : byStatus)
            text << "  " << std::left << std::setw(16) << RunStatusName(status) << std::right << std::setw(8) << count
                 << "\n";
    }
    if (m_runs.empty())
        text << "no reports\n";
    if (m_unreadLines > 0)
        text << "lines passed over (no request in the common or combined format): " << m_unreadLines << "\n";
    if (m_unreadReports > 0)
        text << "requests for the report path passed over (no readable report): " << m_unreadReports << "\n";
    return text.str();
}
