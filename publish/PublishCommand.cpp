/*
 * Parses the command line of the publishing tool and runs one of five commands. RunPublishCommand
 * picks the command by the first argument. ReadOptions turns the rest into a multimap, checked
 * against that command's own options and flags. The command's function then validates the values
 * and hands a filled options struct to the build, verify, repoint, report-tallying or
 * key-generation code. Usage errors print the problem and the usage text and return 2. Problems
 * found by the work itself are printed one per line and return 1.
 */
#include "PublishCommand.h"

#include "Pointer.h"
#include "Publisher.h"
#include "RunReports.h"
#include "Signing.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

namespace {

// Printed after every usage error, below the problem that caused it.
const char USAGE[] =
    "usage: morvex-publish build --release DIR --out DIR --suite-version TEXT --updater-version NUMBER\n"
    "                            [--key FILE] [--expires DAYS] [--published SECONDS] [--previous LIST]\n"
    "                            [--notes FILE] [--server KEY=VALUE ...] [--jobs N]\n"
    "                            [--delta-from DIR ...] [--level N]\n"
    "                            [--rollout PERCENT] [--start-delay SECONDS] [--report PATH]\n"
    "       morvex-publish verify --tree DIR [--pub FILE] [--delta-from DIR ...] [--jobs N]\n"
    "       morvex-publish repoint --tree DIR --key FILE [--rollout PERCENT] [--start-delay SECONDS]\n"
    "                              [--report PATH | --no-report] [--expires DAYS]\n"
    "       morvex-publish report --log ACCESS_LOG [--path PATH]\n"
    "       morvex-publish keygen --out DIR/NAME\n";

using Values = std::multimap<std::string, std::string>;
using Command = std::function<int(const Values&, std::ostream&, std::ostream&, bool)>;

// What a command takes: options with a value, flags without one.
struct CommandForm {
    // Names that must be followed by a value; an option given more than once keeps every value,
    // which the multimap allows.
    std::vector<std::string> options;
    // Names that stand alone; they are stored with an empty value, so One returns an empty string
    // for them rather than none.
    std::vector<std::string> flags;
    Command run;
};

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// "--name value" pairs and flags (with an empty value); none when an option
// lacks its value or is not the command's.
std::optional<Values> ReadOptions(const std::vector<std::string>& arguments, const CommandForm& form,
                                  std::string& problem)
{
    Values values;
    // Starts at 1 because the first argument is the command name. Flags are tested before options,
    // so a name in both lists would be taken as a flag.
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        if (Contains(form.flags, name)) {
            values.emplace(name, "");
            continue;
        }
        if (!Contains(form.options, name)) {
            problem = "unknown option " + name;
            return std::nullopt;
        }
        // An option as the last argument has nothing after it to take as its value.
        if (i + 1 == arguments.size()) {
            problem = name + " needs a value";
            return std::nullopt;
        }
        // The increment consumes the value, so it is never read as a name, even when it begins
        // with "--": "--notes --key" stores "--key" as the notes file.
        values.emplace(name, arguments[++i]);
    }
    return values;
}

std::optional<std::string> One(const Values& values, const std::string& name)
{
    // A repeated option yields one of its values here; the others are seen only through All.
    const auto found = values.find(name);
    return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
}

// `text` as a whole number from 0 to `most`; none unless it is one.
std::optional<uint64_t> Bounded(const std::string& text, uint64_t most)
{
    // At most 19 digits keeps stoull from overflowing, because 19 nines are below 2^64. Refusing
    // anything but digits also refuses signs, blanks, "0x10" and "1e3", and the empty text.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const uint64_t value = std::stoull(text);
    return value <= most ? std::optional<uint64_t>(value) : std::nullopt;
}

std::optional<unsigned> Jobs(const Values& values, std::string& problem)
{
    // A missing --jobs counts as 0, which passes the bound; what 0 means is left to the code that
    // runs the jobs.
    const std::optional<uint64_t> jobs = Bounded(One(values, "--jobs").value_or("0"), 999);
    if (!jobs)
        problem = "--jobs needs a number of threads";
    return jobs ? std::optional<unsigned>(static_cast<unsigned>(*jobs)) : std::nullopt;
}

// --expires: the days a signed document lives.
std::optional<unsigned> ExpiresDays(const std::string& text, std::string& problem)
{
    // Zero days is refused apart from the bound. Even 99999 days times SECONDS_PER_DAY stays far
    // inside 64 bits.
    const std::optional<uint64_t> days = Bounded(text, 99999);
    if (!days || *days == 0) {
        problem = "--expires needs a number of days";
        return std::nullopt;
    }
    return static_cast<unsigned>(*days);
}

// --rollout, --start-delay, --report and --no-report: what of the pointer they change.
std::optional<PointerChange> ReadPointerChange(const Values& values, std::string& problem)
{
    // Each option is checked on its own, and a later problem overwrites an earlier one, so only
    // the last problem found is reported. The change is returned only when no problem was found.
    PointerChange change;
    if (const auto rollout = One(values, "--rollout")) {
        const std::optional<uint64_t> percent = Bounded(*rollout, FULL_ROLLOUT);
        if (!percent)
            problem = "--rollout needs the share of installations in percent, from 0 to " +
                      std::to_string(FULL_ROLLOUT);
        else
            change.rolloutPercent = static_cast<uint32_t>(*percent);
    }
    if (const auto delay = One(values, "--start-delay")) {
        const std::optional<uint64_t> seconds = Bounded(*delay, MAX_START_DELAY_SECONDS);
        if (!seconds)
            problem = "--start-delay needs seconds from 0 to " + std::to_string(MAX_START_DELAY_SECONDS);
        else
            change.startDelaySeconds = static_cast<uint32_t>(*seconds);
    }
    if (const auto path = One(values, "--report")) {
        if (const std::optional<std::string> wrong = ReportPathProblem(*path))
            problem = "--report " + *wrong;
        // The path is stored even when it is wrong; the change is then dropped by the final test.
        change.reportPath = *path;
    }
    if (One(values, "--no-report")) {
        // Both options given is refused. The empty path stored below is what the pointer reads as
        // no reports.
        if (change.reportPath)
            problem = "--report and --no-report exclude each other";
        change.reportPath = "";
    }
    return problem.empty() ? std::optional<PointerChange>(change) : std::nullopt;
}

std::vector<std::filesystem::path> All(const Values& values, const std::string& name)
{
    std::vector<std::filesystem::path> all;
    // The multimap keeps equal keys in insertion order, so repeated options come back in the order
    // they were given.
    const auto found = values.equal_range(name);
    for (auto value = found.first; value != found.second; ++value)
        all.emplace_back(value->second);
    return all;
}

int Report(const std::vector<std::string>& problems, std::ostream& err)
{
    for (const std::string& problem : problems)
        err << "morvex-publish: " << problem << "\n";
    // Exit code 1 when anything was wrong, 0 otherwise.
    return problems.empty() ? 0 : 1;
}

int UsageError(const std::string& problem, std::ostream& err)
{
    err << "morvex-publish: " << problem << "\n" << USAGE;
    // Exit code 2 marks a usage error, as opposed to 1 for problems in the release or tree.
    return 2;
}

int Build(const Values& values, std::ostream& out, std::ostream& err, bool toTerminal)
{
    BuildOptions options;
    for (const char* required : {"--release", "--out", "--suite-version", "--updater-version"}) {
        if (!One(values, required))
            return UsageError(std::string(required) + " is required", err);
    }
    options.release = *One(values, "--release");
    options.out = *One(values, "--out");
    options.suiteVersion = *One(values, "--suite-version");
    options.updaterVersion = *One(values, "--updater-version");
    if (const auto previous = One(values, "--previous"))
        options.previous = *previous;
    if (const auto notes = One(values, "--notes"))
        options.notes = *notes;
    // --server may repeat. Each value is split at its first '=', so "password=a=b" gives the key
    // "password" and the value "a=b". Whether the key is allowed is checked later by the build.
    const auto servers = values.equal_range("--server");
    for (auto server = servers.first; server != servers.second; ++server) {
        const size_t equals = server->second.find('=');
        if (equals == std::string::npos)
            return UsageError("--server needs KEY=VALUE", err);
        options.server.emplace_back(server->second.substr(0, equals), server->second.substr(equals + 1));
    }
    std::string problem;
    const std::optional<unsigned> jobs = Jobs(values, problem);
    if (!jobs)
        return UsageError(problem, err);
    options.jobs = *jobs;
    if (const auto key = One(values, "--key"))
        options.key = *key;
    // Without --expires the signed documents live 365 days.
    const std::optional<unsigned> expiresDays = ExpiresDays(One(values, "--expires").value_or("365"), problem);
    if (!expiresDays)
        return UsageError(problem, err);
    options.expiresDays = *expiresDays;
    if (const auto published = One(values, "--published")) {
        options.published = Bounded(*published, 999999999999);
        if (!options.published)
            return UsageError("--published needs seconds since 1970", err);
    }
    options.deltaFrom = All(values, "--delta-from");
    // Without --level the default 19 is used. Level 0 passes the bound and means plain files only.
    const std::optional<uint64_t> level = Bounded(One(values, "--level").value_or("19"), 22);
    if (!level)
        return UsageError("--level needs a zstd level from 1 to 22, or 0 for plain files only", err);
    options.level = static_cast<int>(*level);
    // Only an explicit --level needs a key; the default level is used without one. Without a key
    // the build writes no manifest, pointer or sources at all.
    if ((!options.deltaFrom.empty() || One(values, "--level")) && !options.key)
        return UsageError("--delta-from and --level need --key: compressed files and patches are offered signed", err);
    // Patches come with the compressed sources, which level 0 turns off, so the two options
    // conflict.
    if (!options.deltaFrom.empty() && options.level == 0)
        return UsageError("--delta-from makes patches, which --level 0 turns off", err);
    const std::optional<PointerChange> pointer = ReadPointerChange(values, problem);
    if (!pointer)
        return UsageError(problem, err);
    options.pointer = *pointer;
    // Checked after ReadPointerChange, so a malformed value is reported as malformed before the
    // missing key. --no-report is not a build option at all.
    if ((One(values, "--rollout") || One(values, "--start-delay") || One(values, "--report")) && !options.key)
        return UsageError("--rollout, --start-delay and --report need --key: they go into the signed pointer", err);
    return Report(BuildTree(options, out, toTerminal), err);
}

int KeyGen(const Values& values, std::ostream& out, std::ostream& err, bool)
{
    const std::optional<std::string> base = One(values, "--out");
    if (!base)
        return UsageError("--out is required", err);
    const std::string problem = GenerateKeyPair(*base);
    if (!problem.empty())
        return Report({problem}, err);
    out << "wrote " << *base << ".key (keep it secret) and " << *base << ".pub\n";
    return 0;
}

int Verify(const Values& values, std::ostream& out, std::ostream& err, bool toTerminal)
{
    const std::optional<std::string> tree = One(values, "--tree");
    if (!tree)
        return UsageError("--tree is required", err);
    std::string problem;
    const std::optional<unsigned> jobs = Jobs(values, problem);
    if (!jobs)
        return UsageError(problem, err);
    // The aggregate is filled in declaration order: tree, jobs, public key (set just below if
    // given), then the earlier releases.
    VerifyOptions options{*tree, *jobs, std::nullopt, All(values, "--delta-from")};
    if (const auto publicKey = One(values, "--pub"))
        options.publicKey = *publicKey;
    if (!options.deltaFrom.empty() && !options.publicKey)
        return UsageError("--delta-from checks patches, which need --pub", err);
    return Report(VerifyTree(options, out, toTerminal), err);
}

int Repoint(const Values& values, std::ostream& out, std::ostream& err, bool)
{
    for (const char* required : {"--tree", "--key"}) {
        if (!One(values, required))
            return UsageError(std::string(required) + " is required", err);
    }
    // The present wall-clock time is taken here; the change is filled in below. No expiry in days
    // means the current pointer's expiry is kept unless --expires is given.
    RepointOptions options{*One(values, "--tree"), *One(values, "--key"), {}, std::nullopt,
                           static_cast<uint64_t>(std::time(nullptr))};
    std::string problem;
    const std::optional<PointerChange> change = ReadPointerChange(values, problem);
    if (!change)
        return UsageError(problem, err);
    options.change = *change;
    if (const auto expires = One(values, "--expires")) {
        options.expiresDays = ExpiresDays(*expires, problem);
        if (!options.expiresDays)
            return UsageError(problem, err);
    }
    return Report(RepointTree(options, out), err);
}

// Tallies the reports of runs in an access log.
int ReportRuns(const Values& values, std::ostream& out, std::ostream& err, bool)
{
    const std::optional<std::string> log = One(values, "--log");
    if (!log)
        return UsageError("--log is required", err);
    const std::optional<std::string> path = One(values, "--path");
    // The path is held to the same rule as a pointer's report path, so the tally looks for a path
    // that a pointer could carry.
    if (path) {
        if (const std::optional<std::string> wrong = ReportPathProblem(*path))
            return UsageError("--path " + *wrong, err);
    }
    std::error_code error;
    std::ifstream file(*log, std::ios::binary);
    // An ifstream may open a directory without failing, so a directory is refused on its own.
    if (std::filesystem::is_directory(*log, error) || !file)
        return Report({"cannot read the access log " + *log}, err);
    ReportTally tally(path.value_or(""));
    for (std::string line; std::getline(file, line);)
        tally.AddLine(line);
    // bad() marks a read error; reaching the end of the file sets eof and fail but not bad.
    if (file.bad())
        return Report({"cannot read the access log " + *log}, err);
    out << tally.Format();
    return 0;
}

} // namespace

int RunPublishCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                      bool toTerminal)
{
    // Each command accepts only the names listed for it. Only repoint takes a flag, and build,
    // verify and repoint each check their required options themselves.
    const std::map<std::string, CommandForm> commands = {
        {"build", {{"--release", "--out", "--suite-version", "--updater-version", "--previous", "--notes", "--server",
                    "--jobs", "--key", "--expires", "--published", "--delta-from", "--level", "--rollout",
                    "--start-delay", "--report"}, {}, Build}},
        {"verify", {{"--tree", "--jobs", "--pub", "--delta-from"}, {}, Verify}},
        {"repoint", {{"--tree", "--key", "--rollout", "--start-delay", "--report", "--expires"}, {"--no-report"},
                     Repoint}},
        {"report", {{"--log", "--path"}, {}, ReportRuns}},
        {"keygen", {{"--out"}, {}, KeyGen}},
    };
    if (arguments.empty())
        return UsageError("no command", err);
    const auto command = commands.find(arguments[0]);
    if (command == commands.end())
        return UsageError("unknown command " + arguments[0], err);
    std::string problem;
    const std::optional<Values> values = ReadOptions(arguments, command->second, problem);
    if (!values)
        return UsageError(problem, err);
    // Only build and verify use toTerminal, to show progress.
    return command->second.run(*values, out, err, toTerminal);
}
