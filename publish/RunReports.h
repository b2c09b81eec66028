// How runs of the updater ended, read from an HTTP update server's access log:
// at its end a run asks for the pointer's report path with a query such as
// "from=4.0&to=5.0&status=success&protocol=http", and the server logs it
// whatever it answers.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

enum class RunStatus { Success, RolledBack, Refused, DownloadFailed, Busy, NoSpace, Stopped, Other };

// "rolled-back": the status as a report names it.
std::string_view RunStatusName(RunStatus status);

// Whether a run that ended so failed with the release; a run that was busy or
// stopped says nothing about the release.
bool IsFailure(RunStatus status);

// The request of one line of an access log in the common or the combined format
// (nginx's and Apache's defaults).
struct LoggedRequest {
    std::string method;
    std::string target; // as the client sent it: the path and the query, percent-encoded
};

// None unless `line` is one line of either format with a request "METHOD TARGET HTTP/x".
std::optional<LoggedRequest> ParseLogLine(std::string_view line);

struct RunReport {
    std::string from; // the suite version the run started from; may be empty
    std::string to;   // the release it was offered
    RunStatus status = RunStatus::Other;
    std::string protocol; // of the update server; may be empty
};

// None unless `query` (percent-encoded, "+" for a space) names `to` and a known
// `status`, each parameter at most once, and every version text is printable.
// Parameters it does not know are passed over.
std::optional<RunReport> ParseReportQuery(std::string_view query);

// What one line of an access log is to the tally.
enum class LineKind {
    NoRequest,        // not a request line of either format
    OtherRequest,     // a request, but not a GET for the report path
    UnreadableReport, // a GET for the report path without a report ParseReportQuery reads
    Report,
};

struct LineReading {
    LineKind kind = LineKind::NoRequest;
    RunReport report; // of a Report
};

// Reports are GET requests for `reportPath` (percent-decoded), or for any path
// ending in "/report" when it is empty, whatever the server answered.
LineReading ReadReportLine(std::string_view line, const std::string& reportPath);

// The tally of a log's reports: per release, how many runs ended with each status.
class ReportTally {
public:
    // Reports as ReadReportLine finds them with `reportPath`.
    explicit ReportTally(std::string reportPath);

    void AddLine(std::string_view line);

    // Per release: its runs, the share that failed, and the runs of each status;
    // then what was passed over.
    std::string Format() const;

private:
    std::string m_reportPath;
    std::map<std::string, std::map<RunStatus, uint64_t>> m_runs; // by release
    uint64_t m_unreadLines = 0;   // not a request line of either format
    uint64_t m_unreadReports = 0; // requests for the report path that carry no report
};
