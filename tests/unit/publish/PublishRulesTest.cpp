/*
 * Checks the publishing side's text rules. These cover which release paths may enter a file list
 * and how they are written, which files belong to the updater, decimal numbers and suite version
 * texts, and how a previous list decides a file's change token. They also cover the list line
 * format, reading and tallying report requests from web server access logs, and the INI reader and
 * writer with its UTF-16 form. Each test compares fixed inputs with fixed results, and failures
 * name their row or input.
 */
#include "IniText.h"
#include "PublishRules.h"
#include "RunReports.h"
#include "engine/ReleaseManifest.h"

#include <gtest/gtest.h>

namespace {

// ListPathProblem returns a message for a bad path and nothing for a good one. Paths here use
// forward slashes, and inner spaces are fine. Tabs, CR, LF and other control bytes are refused, as
// are bytes outside ASCII, characters reserved in Windows names including the backslash, a leading
// space, a component ending in a space and a trailing point.
TEST(PublishRules, ListPathProblems)
{
    struct Case {
        std::string path;
        bool ok;
    };
    const Case cases[] = {
        {"program/corvane.exe", true},
        {"share/Program Files/a b.txt", true},
        {"program/a\tb.dll", false},
        {"program/a\rb", false},
        {"program/a\nb", false},
        {"share/\xE5\xAD\x97.txt", false},  // not ASCII
        {"share/caf\xE9.txt", false},
        {"share/a:b", false},
        {"share/a|b", false},
        {"share/a\\b", false},
        {"share/a?b", false},
        {"share/trailing /x", false},
        {" leading/x", false},
        {"share/ends-with-point.", false},
        {"share/x\x01y", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(!ListPathProblem(c.path).has_value(), c.ok) << testing::PrintToString(c.path);
}

TEST(PublishRules, ListPathsAndUpdaterFiles)
{
    // ToListPath turns each forward slash into a backslash.
    EXPECT_EQ(ToListPath("share/fonts/a.ttf"), "share\\fonts\\a.ttf");
    // Updater files are matched ignoring letter case but only inside program, so the same name at
    // the top level is not one.
    EXPECT_TRUE(IsUpdaterOwnFile("program\\morvex.exe"));
    EXPECT_TRUE(IsUpdaterOwnFile("Program\\UpVersion.INI"));
    EXPECT_TRUE(IsUpdaterOwnFile("program\\code_list.txt"));
    EXPECT_FALSE(IsUpdaterOwnFile("program\\corvane.exe"));
    EXPECT_FALSE(IsUpdaterOwnFile("morvex.exe"));
}

// A decimal number is digits with at most one point that has digits on both sides; signs, spaces,
// commas and exponents fail. A suite version may be free ASCII text with inner spaces and
// brackets, but not empty, tabbed, padded, multi-line or non-ASCII.
TEST(PublishRules, DecimalNumbersAndSuiteVersions)
{
    for (const char* number : {"1", "1.2", "10.05", "0"})
        EXPECT_TRUE(IsDecimalNumber(number)) << number;
    for (const char* text : {"", "1.", ".5", "1.2.3", "v1", "1,2", " 1", "-1", "1e3"})
        EXPECT_FALSE(IsDecimalNumber(text)) << text;
    EXPECT_FALSE(SuiteVersionProblem("5.0.1 (build 7)"));
    for (const char* text : {"", "5.0\t1", " 5.0", "5.0 ", "5.0\n", "\xE7\x89\x88"})
        EXPECT_TRUE(SuiteVersionProblem(text)) << testing::PrintToString(std::string(text));
}

TEST(PublishRules, UnchangedFilesKeepTheirToken)
{
    // The line ReadPreviousList cannot read is skipped rather than failing the whole list.
    const PreviousList previous = ReadPreviousList("aaa\tprogram\\a.dll\t4.0\r\n"
                                                   "bbb\tShare\\B.txt\t4.1\r\n"
                                                   "broken line\r\n");
    // The previous token is kept only when the path matches, ignoring letter case, and the digest
    // is equal. Otherwise, or with an empty previous list, the new token is given.
    EXPECT_EQ(ChangeToken(previous, {"aaa", "program\\a.dll", ""}, "5.0"), "4.0");
    EXPECT_EQ(ChangeToken(previous, {"bbb", "share\\b.txt", ""}, "5.0"), "4.1"); // letter case of the path
    EXPECT_EQ(ChangeToken(previous, {"ccc", "program\\a.dll", ""}, "5.0"), "5.0"); // content changed
    EXPECT_EQ(ChangeToken(previous, {"ddd", "program\\new.dll", ""}, "5.0"), "5.0");
    EXPECT_EQ(ChangeToken({}, {"aaa", "program\\a.dll", ""}, "5.0"), "5.0");
}

// A line is digest, TAB, path, TAB, token, CRLF. ParseListLine reads its own output back, trailing
// CRLF and inner space included.
TEST(PublishRules, ListLineRoundTrip)
{
    const FileListEntry entry{"900150983cd24fb0d6963f7d28e17f72", "share\\a b.txt", "5.0"};
    const std::string line = FormatListLine(entry);
    EXPECT_EQ(line, "900150983cd24fb0d6963f7d28e17f72\tshare\\a b.txt\t5.0\r\n");
    const std::optional<FileListEntry> back = ParseListLine(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path, entry.path);
    EXPECT_EQ(back->token, entry.token);
}

// A line of an access log as nginx and Apache write it, for `request`.
std::string CommonLine(const std::string& request, const std::string& rest = "")
{
    // The fields are client, identity, user, bracketed time, quoted request, status and bytes.
    // `rest` appends the combined format's referrer and agent, or further fields.
    return "192.0.2.7 - - [13/Dec/2026:12:00:00 +0800] \"" + request + "\" 404 153" + rest;
}

// ReadReportLine sorts each line into a kind. NoRequest means the line breaks the format: single
// spaces, a quoted method-target-version request, a three-digit status. OtherRequest means a
// readable request that is not a GET of a report path. UnreadableReport means a report path whose
// query fails: an unknown status, no `to`, a repeated parameter, a bad escape, a control byte
// after decoding or no query. Values are percent-decoded with '+' read as a space, unknown
// parameters are ignored, and with an empty path argument both /updates/report and /u/report
// count.
TEST(RunReports, ReadsEachLineOfAnAccessLog)
{
    // The escaped quotes inside the agent field do not end it, so the line still reads as
    // combined.
    const std::string combined = " \"-\" \"morvex/1.0.0.0 (\\\"quoted\\\")\"";
    const std::string report = "GET /updates/report?from=4.0&to=5.0&status=success&protocol=http HTTP/1.1";
    const struct {
        const char* name;
        std::string line;
        LineKind kind;
        RunReport report;
    } cases[] = {
        {"common", CommonLine(report), LineKind::Report, {"4.0", "5.0", RunStatus::Success, "http"}},
        {"combined, with quotes escaped", CommonLine(report, combined), LineKind::Report,
         {"4.0", "5.0", RunStatus::Success, "http"}},
        {"CR LF", CommonLine(report) + "\r", LineKind::Report, {"4.0", "5.0", RunStatus::Success, "http"}},
        {"IPv6, a user, no bytes",
         "2001:db8::1 - vendor [13/Dec/2026:12:00:00 +0000] \"GET /u/report?to=5.1&status=no-space HTTP/1.0\" 200 -",
         LineKind::Report, {"", "5.1", RunStatus::NoSpace, ""}},
        {"percent-encoded values and path",
         CommonLine("GET /updates/%72eport?to=5.1%20beta&status=rolled%2Dback&from=4+0&x=%E7%89%88 HTTP/1.1"),
         LineKind::Report, {"4 0", "5.1 beta", RunStatus::RolledBack, ""}},
        {"another path", CommonLine("GET /update/5.0/program/release.pointer HTTP/1.1"), LineKind::OtherRequest, {}},
        {"a path that only begins so", CommonLine("GET /updates/report/x?to=5.0&status=success HTTP/1.1"),
         LineKind::OtherRequest, {}},
        {"not a GET", CommonLine("POST /updates/report?to=5.0&status=success HTTP/1.1"), LineKind::OtherRequest, {}},
        {"an unknown status", CommonLine("GET /updates/report?to=5.0&status=exploded HTTP/1.1"),
         LineKind::UnreadableReport, {}},
        {"no release", CommonLine("GET /updates/report?status=success HTTP/1.1"), LineKind::UnreadableReport, {}},
        {"a parameter twice", CommonLine("GET /updates/report?to=5.0&to=5.1&status=success HTTP/1.1"),
         LineKind::UnreadableReport, {}},
        {"a broken escape", CommonLine("GET /updates/report?to=5.0%2&status=success HTTP/1.1"),
         LineKind::UnreadableReport, {}},
        {"a line end in a version", CommonLine("GET /updates/report?to=5.0%0A&status=success HTTP/1.1"),
         LineKind::UnreadableReport, {}},
        {"no query", CommonLine("GET /updates/report HTTP/1.1"), LineKind::UnreadableReport, {}},
        {"garbage", "garbage", LineKind::NoRequest, {}},
        {"empty", "", LineKind::NoRequest, {}},
        {"no request (nginx's 400)", CommonLine("-"), LineKind::NoRequest, {}},
        {"a request without its version", CommonLine("GET /updates/report?to=5.0&status=success"),
         LineKind::NoRequest, {}},
        {"an unended quote", CommonLine(report).substr(0, 80), LineKind::NoRequest, {}},
        {"two spaces", "192.0.2.7 -  - [13/Dec/2026:12:00:00 +0800] \"" + report + "\" 404 153",
         LineKind::NoRequest, {}},
        {"a status of two digits", "192.0.2.7 - - [x] \"" + report + "\" 44 153", LineKind::NoRequest, {}},
        {"fields a server's own format adds", CommonLine(report, combined + " connection=7 sent=312"),
         LineKind::Report, {"4.0", "5.0", RunStatus::Success, "http"}},
    };
    for (const auto& c : cases) {
        const LineReading reading = ReadReportLine(c.line, "");
        EXPECT_EQ(reading.kind, c.kind) << c.name;
        // Fields are compared only when both kinds are Report, so a wrong kind fails once rather
        // than again for every field.
        if (reading.kind == LineKind::Report && c.kind == LineKind::Report) {
            EXPECT_EQ(reading.report.from, c.report.from) << c.name;
            EXPECT_EQ(reading.report.to, c.report.to) << c.name;
            EXPECT_EQ(reading.report.status, c.report.status) << c.name;
            EXPECT_EQ(reading.report.protocol, c.report.protocol) << c.name;
        }
    }
    // A path given is matched exactly.
    EXPECT_EQ(ReadReportLine(CommonLine(report), "/updates/report").kind, LineKind::Report);
    EXPECT_EQ(ReadReportLine(CommonLine(report), "/other/report").kind, LineKind::OtherRequest);
}

// What the updater sends is what report reads, whatever the versions hold.
TEST(RunReports, ReadsTheQueryTheUpdaterSends)
{
    const char* const statuses[] = {"success", "rolled-back", "refused", "download-failed",
                                    "busy",    "no-space",    "stopped", "other"};
    for (const char* status : statuses) {
        const std::optional<RunReport> report =
            ParseReportQuery(ReportQuery("4.0 beta", "5.0+fix&to=6", status, "ftp"));
        ASSERT_TRUE(report) << status;
        EXPECT_EQ(RunStatusName(report->status), status);
        EXPECT_EQ(report->from, "4.0 beta");
        EXPECT_EQ(report->to, "5.0+fix&to=6");
        EXPECT_EQ(report->protocol, "ftp");
    }
}

// Runs are grouped by the `to` release. For 5.0, two of the five runs count as failed, giving
// 40.0%, while busy alone gives 0.0% for 5.1. Statuses are listed as success, download-failed,
// stopped, other. The line with no request and the report with no status are counted separately.
TEST(RunReports, TalliesRunsPerReleaseAndStatus)
{
    ReportTally tally("");
    const char* const ends[] = {"to=5.0&status=success",        "to=5.0&status=success", "to=5.0&status=stopped",
                                "to=5.0&status=download-failed", "to=5.1&status=busy",    "to=5.0&status=other"};
    for (const char* end : ends)
        tally.AddLine(CommonLine(std::string("GET /updates/report?from=4.0&") + end + " HTTP/1.1"));
    tally.AddLine("garbage");
    tally.AddLine(CommonLine("GET /updates/report?to=5.0 HTTP/1.1"));
    EXPECT_EQ(tally.Format(), "release 5.0: 5 runs, 40.0% failed\n"
                              "  success                2\n"
                              "  download-failed        1\n"
                              "  stopped                1\n"
                              "  other                  1\n"
                              "release 5.1: 1 run, 0.0% failed\n"
                              "  busy                   1\n"
                              "lines passed over (no request in the common or combined format): 1\n"
                              "requests for the report path passed over (no readable report): 1\n");
    // A tally that read no report prints a single line instead of empty release blocks.
    EXPECT_EQ(ReportTally("").Format(), "no reports\n");
}

TEST(IniText, ReadsAsTheProfileFunctionsDo)
{
    // Comment lines are skipped, section and key names match regardless of letter case, spaces
    // around keys and values are trimmed, and LF-only line ends are read. A present empty value
    // gives "" while a missing key gives nothing. FormatIni writes CRLF.
    const std::vector<IniSection> sections = ParseIni("; comment\r\n[Server]\r\n Host = example \r\nport=\r\n"
                                                      "[version]\nupdater=1.2\nofficer=5.0 beta\n");
    EXPECT_EQ(FindIniValue(sections, "server", "HOST"), "example");
    EXPECT_EQ(FindIniValue(sections, "server", "port"), "");
    EXPECT_EQ(FindIniValue(sections, "version", "officer"), "5.0 beta");
    EXPECT_FALSE(FindIniValue(sections, "server", "user"));
    EXPECT_EQ(FormatIni({{"version", {{"updater", "2"}}}}), "[version]\r\nupdater=2\r\n");
}

// ProfileFileBytes writes pure ASCII unchanged, valid UTF-8 text with other characters as UTF-16
// with an FF FE byte order mark (surrogate pairs beyond the basic plane), and bytes that are not
// valid UTF-8 unchanged. ProfileFileText must reverse each case.
TEST(IniText, ProfileFilesOutsideAsciiAreWrittenAsUtf16)
{
    const struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"[server]\r\nhost=h\r\n", "[server]\r\nhost=h\r\n"},
        {"d=/版本\r\n", std::string("\xFF\xFE" "d\0=\0/\0\x48\x72\x2C\x67\r\0\n\0", 16)},
        // Beyond the basic plane: a surrogate pair.
        {"\xF0\x9F\x98\x80", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6)},
        // Not UTF-8 (code page 936 bytes, an overlong form, a cut sequence): written as it is.
        {"d=/\xB0\xE6\xB1\xBE", "d=/\xB0\xE6\xB1\xBE"},
        {"\xC0\xAF", "\xC0\xAF"},
        {"\xE7\x89", "\xE7\x89"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProfileFileBytes(c.text), c.bytes) << c.text;
        EXPECT_EQ(ProfileFileText(c.bytes), c.text) << c.text;
    }
    // An unpaired surrogate still reads as text, the three bytes given here, rather than failing.
    EXPECT_EQ(ProfileFileText(std::string("\xFF\xFE\x00\xD8", 4)), "\xEF\xBF\xBD");  // a lone surrogate
}

} // namespace
