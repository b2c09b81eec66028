// A day of a fleet of installations against one update server, driven by the
// updater's own rules of checks and busy answers (RetryRules, TakesRelease):
// the load the server receives and how fast a release spreads, under the
// previous updater's rules and under the new ones, side by side.
//   fleetsim [SEED]   prints the model, the seed and the table
#include "Signing.h"
#include "engine/ReleaseManifest.h"
#include "run/RetryRules.h"
#include "version.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>
#include <string>
#include <vector>

namespace {

// Time runs in whole seconds from the release's publication.
constexpr uint32_t MINUTE = 60;
constexpr uint32_t HOUR = 60 * MINUTE;
constexpr uint32_t DAY = 24 * HOUR;
constexpr uint64_t PUBLICATION = 1'797'231'600; // Mon, 14 Dec 2026 07:00:00 UTC, in seconds since 1970
constexpr uint32_t PUBLISHED_AT = PUBLICATION % DAY; // the clock time of second 0

constexpr uint32_t FLEET = 1'000'000;
constexpr uint32_t HOLDING_PERCENT = 10; // installations that already hold the release
// Every machine starts once in the morning, normally distributed, within the first hours.
constexpr double MORNING_MEAN = 1.5 * HOUR;
constexpr double MORNING_DEVIATION = 40 * MINUTE;
constexpr uint32_t MORNING_END = 4 * HOUR;
// A share starts once more, at least an hour after its first start and before the evening.
constexpr uint32_t RESTART_PERCENT = 30;
constexpr uint32_t RESTART_GAP = HOUR;
constexpr uint32_t LAST_RESTART = 11 * HOUR;

// The server answers this many requests a second, whatever they fetch, and 503 to the rest.
constexpr uint32_t CAPACITY = 10'000;
constexpr uint32_t RETRY_AFTER_SPREAD = HOUR; // a busy answer's Retry-After: 1 s to this, at random

constexpr uint32_t UPDATE_FILES = 100;
constexpr uint64_t UPDATE_BYTES = 50'000'000;
constexpr uint64_t LINK_BYTES_PER_SECOND = 1'000'000;
constexpr uint32_t FILES_PER_SECOND = static_cast<uint32_t>(UPDATE_FILES * LINK_BYTES_PER_SECOND / UPDATE_BYTES);
static_assert(FILES_PER_SECOND > 0, "an installation fetches at least a file a second");
constexpr uint32_t BROKEN_PER_THOUSAND = 10; // transfers that break and are asked again
constexpr uint32_t ASKS_PER_FILE = 3;        // a plain file's attempts in one run, before and after the change

// Both rules ask two documents to know whether there is anything to fetch; an
// update run then asks these more before its files.
constexpr uint32_t CHECK_REQUESTS = 2;
constexpr uint32_t PREVIOUS_PLAN_REQUESTS = 2; // upversion.ini, code_list.txt
constexpr uint32_t NEW_PLAN_REQUESTS = 4;      // the manifest and its signature, upversion.ini, code_list.txt

constexpr uint32_t START_DELAY_LIMIT = HOUR; // what the pointers say, the previous release's as this one's
constexpr uint64_t MANIFEST_BYTES = 584'000; // the signed manifest of a release of 5,000 files, as measured
constexpr uint64_t SIGNATURE_BYTES = RELEASE_KEY_BITS / 8;
constexpr uint32_t DEFAULT_SEED = 20261214;
constexpr std::array<uint32_t, 4> MARKS = {HOUR, 2 * HOUR, 4 * HOUR, DAY};

struct Rules {
    const char* name;
    bool previous;           // the previous updater's rules; else the new ones
    uint32_t rolloutPercent; // the pointer's share (the new rules only)
    bool retryAfter;         // whether the server's busy answers carry Retry-After
};

constexpr std::array<Rules, 4> COLUMNS = {{
    {"previous", true, FULL_ROLLOUT, true},
    {"new", false, FULL_ROLLOUT, true},
    {"new, no Retry-After", false, FULL_ROLLOUT, false},
    {"new, share 25 %", false, 25, true},
}};

// --- What moves on the wire ---

std::string Narrow(const wchar_t* ascii)
{
    return std::string(ascii, ascii + std::char_traits<wchar_t>::length(ascii));
}

// The updater's request through libcurl for the program folder's `name`.
std::string RequestText(const wchar_t* name)
{
    return "GET /update/program/" + Narrow(name) + " HTTP/1.1\r\nHost: update.example.com\r\n"
           "User-Agent: morvex/" MORVEX_VERSION_TEXT "\r\nAccept: */*\r\n\r\n";
}

// nginx's answer headers for a static file of `length` bytes.
std::string AnswerText(uint64_t length)
{
    return "HTTP/1.1 200 OK\r\nServer: nginx\r\nDate: Mon, 14 Dec 2026 07:00:00 GMT\r\n"
           "Content-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) +
           "\r\nLast-Modified: Sun, 13 Dec 2026 12:38:07 GMT\r\nConnection: keep-alive\r\n"
           "ETag: \"675c4a1f-8e940\"\r\nAccept-Ranges: bytes\r\n\r\n";
}

const std::string BUSY_ANSWER = "HTTP/1.1 503 Service Temporarily Unavailable\r\nServer: nginx\r\n"
                                "Date: Mon, 14 Dec 2026 07:00:00 GMT\r\nContent-Type: text/html\r\n"
                                "Content-Length: 0\r\nConnection: keep-alive\r\nRetry-After: 1800\r\n\r\n";

// A pointer as a publisher writes it for this release.
uint64_t PointerBytes(uint32_t rolloutPercent)
{
    ReleasePointer pointer;
    pointer.product = PRODUCT_NAME;
    pointer.suiteVersion = "5.1";
    pointer.updaterVersion = "2";
    pointer.sequence = PUBLICATION;
    pointer.expires = pointer.sequence + 365 * DAY;
    pointer.manifestSize = MANIFEST_BYTES;
    pointer.manifestSha256 = std::string(64, 'f');
    pointer.rolloutPercent = rolloutPercent;
    pointer.startDelaySeconds = START_DELAY_LIMIT;
    return FormatPointer(pointer).size();
}

// The bytes of a check's two exchanges when answered, and of one answered busy.
struct CheckBytes {
    std::array<uint64_t, CHECK_REQUESTS> answered;
    uint64_t busy;
};

CheckBytes CheckBytesOf(const Rules& rules)
{
    const wchar_t* document = rules.previous ? MANIFEST_NAME : POINTER_NAME;
    const wchar_t* signature = rules.previous ? SIGNATURE_NAME : POINTER_SIGNATURE_NAME;
    const uint64_t length = rules.previous ? MANIFEST_BYTES : PointerBytes(rules.rolloutPercent);
    return {{RequestText(document).size() + AnswerText(length).size() + length,
             RequestText(signature).size() + AnswerText(SIGNATURE_BYTES).size() + SIGNATURE_BYTES},
            RequestText(document).size() + BUSY_ANSWER.size()};
}

// --- The fleet: the same machines under every column's rules ---

constexpr uint32_t NO_START = UINT32_MAX;

struct Machine {
    uint32_t start;
    uint32_t restart; // NO_START: the machine starts once that day
    uint32_t rolloutDraw;
    bool holdsRelease;
};

// Seeded draws, one stream for each purpose (SplitMix64): small and fast, as a
// day draws some hundred million numbers.
enum Purpose : uint32_t { FLEET_DRAWS = 1, DAY_DRAWS };

class Draws {
public:
    using result_type = uint32_t;
    Draws(uint32_t seed, Purpose purpose) : m_state(uint64_t{seed} << 32 | purpose) {}
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return UINT32_MAX; }
    result_type operator()()
    {
        uint64_t z = (m_state += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return static_cast<result_type>((z ^ (z >> 31)) >> 32);
    }

private:
    uint64_t m_state;
};

uint32_t Between(Draws& random, uint32_t first, uint32_t last)
{
    return first + static_cast<uint32_t>(random() % (last - first + 1));
}

uint32_t MorningStart(Draws& random, std::normal_distribution<double>& morning)
{
    for (;;) {
        const double start = morning(random);
        if (start >= 0 && start <= MORNING_END)
            return static_cast<uint32_t>(start);
    }
}

std::vector<Machine> MakeFleet(uint32_t seed)
{
    Draws random(seed, FLEET_DRAWS);
    std::normal_distribution<double> morning(MORNING_MEAN, MORNING_DEVIATION);
    std::vector<Machine> fleet(FLEET);
    for (Machine& machine : fleet) {
        machine.start = MorningStart(random, morning);
        machine.restart =
            random() % 100 < RESTART_PERCENT ? Between(random, machine.start + RESTART_GAP, LAST_RESTART) : NO_START;
        machine.rolloutDraw = static_cast<uint32_t>(random() % ROLLOUT_DRAWS);
        machine.holdsRelease = random() % 100 < HOLDING_PERCENT;
    }
    return fleet;
}

// --- The server ---

// Answers the first CAPACITY requests of each second and sends the rest away busy.
class Server {
public:
    bool Answer()
    {
        ++m_received;
        if (m_answered < CAPACITY) {
            ++m_answered;
            return true;
        }
        ++m_busyAnswers;
        return false;
    }
    void EndSecond(uint32_t second)
    {
        if (m_received > m_peak) {
            m_peak = m_received;
            m_peakAt = second;
        }
        m_requests += m_received;
        m_received = m_answered = 0;
    }

    uint32_t Peak() const { return m_peak; }
    uint32_t PeakAt() const { return m_peakAt; }
    uint64_t Requests() const { return m_requests; }
    uint64_t BusyAnswers() const { return m_busyAnswers; }

private:
    uint32_t m_received = 0;
    uint32_t m_answered = 0;
    uint32_t m_peak = 0;
    uint32_t m_peakAt = 0;
    uint64_t m_requests = 0;
    uint64_t m_busyAnswers = 0;
};

// --- One day under one set of rules ---

struct Results {
    uint32_t offered = 0; // installations the release is for
    uint32_t peakRequests = 0;
    uint32_t peakAt = 0;
    uint64_t requests = 0;
    uint64_t busyAnswers = 0;
    std::array<uint32_t, MARKS.size()> updated{};
    uint64_t upToDateChecks = 0;
    uint64_t upToDateCheckBytes = 0; // of one answered check
    uint64_t upToDateBytes = 0;
};

enum class Step : uint8_t { None, Check, Fetch };
enum class Outcome { Fetched, Busy, Broken, Failed };

struct Installation {
    uint32_t due = 0;         // the second of its next step
    uint32_t nextAllowed = 0; // no automatic run starts before (the new rules)
    uint16_t filesLeft = UPDATE_FILES; // fetched files stay for the next run
    uint16_t busyAnswers = 0; // in a row
    uint8_t asks = 0;         // of the file under way
    Step step = Step::None;
    bool holdsRelease = false;
};

// An event is an installation's number, its top bit set for a machine start.
constexpr uint32_t START_EVENT = 1u << 31;

class Day {
public:
    Day(const std::vector<Machine>& fleet, const Rules& rules, uint32_t seed)
        : m_fleet(fleet), m_rules(rules), m_checkBytes(CheckBytesOf(rules)), m_random(seed, DAY_DRAWS),
          m_installations(fleet.size()), m_events(DAY)
    {
        for (uint32_t id = 0; id < fleet.size(); ++id)
            PlaceMachine(id);
    }

    Results Run();

private:
    void PlaceMachine(uint32_t id);
    void Handle(uint32_t event, uint32_t now);
    void Start(uint32_t id, uint32_t now);
    void Check(uint32_t id, uint32_t now);
    void UpToDateCheck(uint32_t id, uint32_t now);
    void Fetch(uint32_t id, uint32_t now);
    Outcome FetchFile(Installation& installation);
    bool Offered(uint32_t id) const;
    void Schedule(uint32_t id, uint32_t at, Step step);
    void EndRun(Installation& installation, bool busy);
    void EndBusy(uint32_t id, uint32_t now);
    std::string RetryAfterValue();
    uint32_t Draw() { return m_random(); }

    const std::vector<Machine>& m_fleet;
    const Rules m_rules;
    const CheckBytes m_checkBytes;
    Draws m_random;
    Server m_server;
    std::vector<Installation> m_installations;
    std::vector<std::vector<uint32_t>> m_events; // one list a second
    uint32_t m_now = 0;                          // the second under way
    size_t m_next = 0;                           // its next event
    Results m_results;
    uint32_t m_updated = 0;
};

void Day::PlaceMachine(uint32_t id)
{
    const Machine& machine = m_fleet[id];
    m_installations[id].holdsRelease = machine.holdsRelease;
    m_results.offered += Offered(id);
    m_events[machine.start].push_back(id | START_EVENT);
    if (machine.restart != NO_START)
        m_events[machine.restart].push_back(id | START_EVENT);
}

Results Day::Run()
{
    size_t mark = 0;
    for (m_now = 0; m_now < DAY; ++m_now) {
        std::vector<uint32_t>& events = m_events[m_now];
        // Who reaches the server first within a second is chance.
        std::shuffle(events.begin(), events.end(), m_random);
        for (m_next = 0; m_next < events.size();)
            Handle(events[m_next++], m_now);
        std::vector<uint32_t>().swap(events);
        m_server.EndSecond(m_now);
        if (m_now + 1 == MARKS[mark])
            m_results.updated[mark++] = m_updated;
    }
    m_results.peakRequests = m_server.Peak();
    m_results.peakAt = m_server.PeakAt();
    m_results.requests = m_server.Requests();
    m_results.busyAnswers = m_server.BusyAnswers();
    m_results.upToDateCheckBytes = m_checkBytes.answered[0] + m_checkBytes.answered[1];
    return m_results;
}

void Day::Handle(uint32_t event, uint32_t now)
{
    const uint32_t id = event & ~START_EVENT;
    if (event & START_EVENT) {
        Start(id, now);
        return;
    }
    // A step that a restart, or an end, overtook is void.
    const Installation& installation = m_installations[id];
    if (installation.step == Step::Check && installation.due == now)
        Check(id, now);
    else if (installation.step == Step::Fetch && installation.due == now)
        Fetch(id, now);
}

// One automatic run a start: at once before, after the start delay now, and
// not before the time a busy server asked.
void Day::Start(uint32_t id, uint32_t now)
{
    Installation& installation = m_installations[id];
    installation.step = Step::None; // a restart ends a run under way
    if (m_rules.previous) {
        Schedule(id, now, Step::Check);
        return;
    }
    if (now < installation.nextAllowed)
        return;
    Schedule(id, now + StartDelaySeconds(START_DELAY_LIMIT, Draw()), Step::Check);
}

bool Day::Offered(uint32_t id) const
{
    return !m_installations[id].holdsRelease &&
           (m_rules.previous || TakesRelease(m_fleet[id].rolloutDraw, m_rules.rolloutPercent));
}

void Day::Check(uint32_t id, uint32_t now)
{
    if (!Offered(id)) {
        UpToDateCheck(id, now);
        return;
    }
    const uint32_t requests = CHECK_REQUESTS + (m_rules.previous ? PREVIOUS_PLAN_REQUESTS : NEW_PLAN_REQUESTS);
    for (uint32_t n = 0; n < requests; ++n) {
        if (!m_server.Answer()) {
            EndBusy(id, now);
            return;
        }
    }
    Schedule(id, now + 1, Step::Fetch);
}

void Day::UpToDateCheck(uint32_t id, uint32_t now)
{
    for (const uint64_t bytes : m_checkBytes.answered) {
        if (!m_server.Answer()) {
            m_results.upToDateBytes += m_checkBytes.busy;
            EndBusy(id, now);
            return;
        }
        m_results.upToDateBytes += bytes;
    }
    ++m_results.upToDateChecks;
    EndRun(m_installations[id], false);
}

// The files of a second's worth of the link; a broken transfer holds the installation up for its wait.
void Day::Fetch(uint32_t id, uint32_t now)
{
    Installation& installation = m_installations[id];
    for (uint32_t n = 0; n < FILES_PER_SECOND; ++n) {
        switch (FetchFile(installation)) {
        case Outcome::Fetched:
            if (--installation.filesLeft == 0) {
                installation.holdsRelease = true;
                ++m_updated;
                EndRun(installation, false);
                return;
            }
            break;
        case Outcome::Busy:
            EndBusy(id, now);
            return;
        case Outcome::Failed:
            EndRun(installation, false);
            return;
        case Outcome::Broken:
            Schedule(id, now + 1 + RetryWaitMs(installation.asks, Draw()) / 1000, Step::Fetch);
            return;
        }
    }
    Schedule(id, now + 1, Step::Fetch);
}

// One fetch of the file under way. The previous rules asked again at once,
// busy or broken; the new ones end on a busy answer and wait after a broken transfer.
Outcome Day::FetchFile(Installation& installation)
{
    for (;;) {
        const Outcome outcome = !m_server.Answer()                      ? Outcome::Busy
                                : Draw() % 1000 < BROKEN_PER_THOUSAND ? Outcome::Broken
                                                                        : Outcome::Fetched;
        if (outcome == Outcome::Fetched) {
            installation.asks = 0;
            return outcome;
        }
        if (++installation.asks >= ASKS_PER_FILE)
            return outcome == Outcome::Busy ? Outcome::Busy : Outcome::Failed;
        if (!m_rules.previous)
            return outcome;
    }
}

void Day::Schedule(uint32_t id, uint32_t at, Step step)
{
    Installation& installation = m_installations[id];
    installation.step = at < DAY ? step : Step::None;
    installation.due = at;
    if (at >= DAY)
        return;
    std::vector<uint32_t>& events = m_events[at];
    events.push_back(id);
    // A step within the second under way takes its chance among the events still to come.
    if (at == m_now)
        std::swap(events.back(), events[Between(m_random, static_cast<uint32_t>(m_next),
                                                static_cast<uint32_t>(events.size() - 1))]);
}

// A run that ends other than busy forgets the busy answers, as the updater does.
void Day::EndRun(Installation& installation, bool busy)
{
    installation.step = Step::None;
    installation.asks = 0;
    if (!busy) {
        installation.busyAnswers = 0;
        installation.nextAllowed = 0;
    }
}

// Before, the next start ran again whatever Retry-After said; now the first start after NextAllowedCheck does.
void Day::EndBusy(uint32_t id, uint32_t now)
{
    Installation& installation = m_installations[id];
    EndRun(installation, true);
    if (m_rules.previous)
        return;
    ++installation.busyAnswers;
    const uint64_t clock = PUBLICATION + now;
    const uint64_t next =
        NextAllowedCheck(clock, RetryAfterSeconds(RetryAfterValue(), clock), installation.busyAnswers, Draw());
    installation.nextAllowed = static_cast<uint32_t>(std::min<uint64_t>(next - PUBLICATION, DAY));
}

std::string Day::RetryAfterValue()
{
    return m_rules.retryAfter ? std::to_string(1 + Draw() % RETRY_AFTER_SPREAD) : std::string();
}

// --- The table ---

std::string Grouped(uint64_t value)
{
    std::string digits = std::to_string(value);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

std::string Clock(uint32_t second)
{
    const uint32_t time = (PUBLISHED_AT + second) % DAY;
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", time / HOUR, time / MINUTE % 60, time % MINUTE);
    return text;
}

std::string Gigabytes(uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
    return text;
}

template <typename Cell>
void Row(const std::string& label, const std::array<Results, COLUMNS.size()>& results, Cell cell)
{
    std::printf("  %-40s", label.c_str());
    for (const Results& result : results)
        std::printf("%22s", cell(result).c_str());
    std::printf("\n");
}

void PrintModel(uint32_t seed)
{
    const CheckBytes previous = CheckBytesOf(COLUMNS[0]);
    const CheckBytes next = CheckBytesOf(COLUMNS[1]);
    std::printf("Fleet simulation, seed %u (fleetsim SEED for another): one day from the release's publication at %s\n",
                seed, Clock(0).c_str());
    std::printf("  fleet:     %s installations, %u %% of them already holding the release\n", Grouped(FLEET).c_str(),
                HOLDING_PERCENT);
    std::printf("  starts:    every machine once, normally around %s (deviation %u min), within %s-%s; %u %% once more,\n"
                "             uniformly from an hour after until %s; no other start, so no other automatic run\n",
                Clock(static_cast<uint32_t>(MORNING_MEAN)).c_str(), static_cast<uint32_t>(MORNING_DEVIATION) / MINUTE,
                Clock(0).c_str(), Clock(MORNING_END).c_str(), RESTART_PERCENT, Clock(LAST_RESTART).c_str());
    std::printf("  server:    answers %s requests a second, each check, document and file one request; beyond that\n"
                "             503, with Retry-After uniformly 1-%u s (the excess spread over the next hour) unless the\n"
                "             column says none\n",
                Grouped(CAPACITY).c_str(), RETRY_AFTER_SPREAD);
    std::printf("  update:    %u changed files, %s bytes, over a link of %s bytes/s: %u files a second; %u in 1,000\n"
                "             transfers break and are asked again, a file at most %u times a run; fetched files stay\n",
                UPDATE_FILES, Grouped(UPDATE_BYTES).c_str(), Grouped(LINK_BYTES_PER_SECOND).c_str(), FILES_PER_SECOND,
                BROKEN_PER_THOUSAND, ASKS_PER_FILE);
    std::printf("  previous:  a check fetches the signed manifest of a 5,000-file release and its signature (%s bytes\n"
                "             with headers), an update then %u documents more; no share, no start delay; a busy or\n"
                "             broken file asked again at once; a busy answer ends the run, the next start runs again\n",
                Grouped(previous.answered[0] + previous.answered[1]).c_str(), PREVIOUS_PLAN_REQUESTS);
    std::printf("  new:       a check fetches the signed pointer (%s bytes as FormatPointer writes it, a %u-byte\n"
                "             signature: %s bytes with headers), an update then %u documents more; the check waits\n"
                "             StartDelaySeconds(%u) after the start; TakesRelease on a stable draw; a busy answer ends the\n"
                "             run, and only a start after NextAllowedCheck runs again; a broken file waits RetryWaitMs\n",
                Grouped(PointerBytes(FULL_ROLLOUT)).c_str(), static_cast<uint32_t>(SIGNATURE_BYTES),
                Grouped(next.answered[0] + next.answered[1]).c_str(), NEW_PLAN_REQUESTS, START_DELAY_LIMIT);
    std::printf("  bytes:     HTTP headers (libcurl's request, nginx's answer) and bodies, not TCP or TLS\n\n");
}

void PrintTable(const std::array<Results, COLUMNS.size()>& results)
{
    std::printf("  %-40s", "");
    for (const Rules& rules : COLUMNS)
        std::printf("%22s", rules.name);
    std::printf("\n");
    Row("installations offered the release", results, [](const Results& r) { return Grouped(r.offered); });
    Row("peak requests/s received", results, [](const Results& r) { return Grouped(r.peakRequests); });
    Row("  at", results, [](const Results& r) { return Clock(r.peakAt); });
    Row("requests received", results, [](const Results& r) { return Grouped(r.requests); });
    Row("busy answers (503)", results, [](const Results& r) { return Grouped(r.busyAnswers); });
    for (size_t mark = 0; mark < MARKS.size(); ++mark) {
        const std::string label = "updated after " + std::to_string(MARKS[mark] / HOUR) + " h (" + Clock(MARKS[mark]) + ")";
        Row(label, results, [mark](const Results& r) { return Grouped(r.updated[mark]); });
    }
    Row("up-to-date checks answered", results, [](const Results& r) { return Grouped(r.upToDateChecks); });
    Row("bytes of one up-to-date check", results, [](const Results& r) { return Grouped(r.upToDateCheckBytes); });
    Row("bytes moved by up-to-date checks", results, [](const Results& r) { return Gigabytes(r.upToDateBytes); });
    std::printf("  Up-to-date checks: those of installations that hold the release (from the start, or updated that day)\n"
                "  or are outside the share, busy answers to them included.\n");
}

} // namespace

int main(int argc, char** argv)
{
    const uint32_t seed = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : DEFAULT_SEED;
    PrintModel(seed);
    const std::vector<Machine> fleet = MakeFleet(seed);
    std::array<std::future<Results>, COLUMNS.size()> days;
    for (size_t column = 0; column < COLUMNS.size(); ++column)
        days[column] = std::async(std::launch::async, [&fleet, column, seed] {
            return Day(fleet, COLUMNS[column], seed).Run();
        });
    std::array<Results, COLUMNS.size()> results;
    for (size_t column = 0; column < COLUMNS.size(); ++column)
        results[column] = days[column].get();
    PrintTable(results);
    return 0;
}
