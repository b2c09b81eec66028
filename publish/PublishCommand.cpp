#include "PublishCommand.h"

#include "Publisher.h"
#include "Signing.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

namespace {

const char USAGE[] =
    "usage: morvex-publish build --release DIR --out DIR --suite-version TEXT --updater-version NUMBER\n"
    "                            [--key FILE] [--expires DAYS] [--published SECONDS] [--previous LIST]\n"
    "                            [--notes FILE] [--server KEY=VALUE ...] [--jobs N]\n"
    "                            [--delta-from DIR ...] [--level N]\n"
    "       morvex-publish verify --tree DIR [--pub FILE] [--delta-from DIR ...] [--jobs N]\n"
    "       morvex-publish keygen --out DIR/NAME\n";

using Values = std::multimap<std::string, std::string>;

// "--name value" pairs; none when an option lacks its value or is not allowed.
std::optional<Values> ReadOptions(const std::vector<std::string>& arguments, const std::vector<std::string>& allowed,
                                  std::string& problem)
{
    Values values;
    for (size_t i = 1; i < arguments.size(); i += 2) {
        const std::string& name = arguments[i];
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            problem = "unknown option " + name;
            return std::nullopt;
        }
        if (i + 1 == arguments.size()) {
            problem = name + " needs a value";
            return std::nullopt;
        }
        values.emplace(name, arguments[i + 1]);
    }
    return values;
}

std::optional<std::string> One(const Values& values, const std::string& name)
{
    const auto found = values.find(name);
    return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
}

std::optional<unsigned> Jobs(const Values& values, std::string& problem)
{
    const std::string text = One(values, "--jobs").value_or("0");
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) {
        problem = "--jobs needs a number of threads";
        return std::nullopt;
    }
    return static_cast<unsigned>(std::stoul(text));
}

std::vector<std::filesystem::path> All(const Values& values, const std::string& name)
{
    std::vector<std::filesystem::path> all;
    const auto found = values.equal_range(name);
    for (auto value = found.first; value != found.second; ++value)
        all.emplace_back(value->second);
    return all;
}

int Report(const std::vector<std::string>& problems, std::ostream& err)
{
    for (const std::string& problem : problems)
        err << "morvex-publish: " << problem << "\n";
    return problems.empty() ? 0 : 1;
}

int UsageError(const std::string& problem, std::ostream& err)
{
    err << "morvex-publish: " << problem << "\n" << USAGE;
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
    const std::string expires = One(values, "--expires").value_or("365");
    if (expires.empty() || expires.size() > 5 || expires.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(expires) == 0)
        return UsageError("--expires needs a number of days", err);
    options.expiresDays = static_cast<unsigned>(std::stoul(expires));
    if (const auto published = One(values, "--published")) {
        if (published->empty() || published->size() > 12 || published->find_first_not_of("0123456789") != std::string::npos)
            return UsageError("--published needs seconds since 1970", err);
        options.published = std::stoull(*published);
    }
    options.deltaFrom = All(values, "--delta-from");
    const std::string level = One(values, "--level").value_or("19");
    if (level.empty() || level.size() > 2 || level.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(level) > 22)
        return UsageError("--level needs a zstd level from 1 to 22, or 0 for plain files only", err);
    options.level = std::stoi(level);
    if ((!options.deltaFrom.empty() || One(values, "--level")) && !options.key)
        return UsageError("--delta-from and --level need --key: compressed files and patches are offered signed", err);
    if (!options.deltaFrom.empty() && options.level == 0)
        return UsageError("--delta-from makes patches, which --level 0 turns off", err);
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
    VerifyOptions options{*tree, *jobs, std::nullopt, All(values, "--delta-from")};
    if (const auto publicKey = One(values, "--pub"))
        options.publicKey = *publicKey;
    if (!options.deltaFrom.empty() && !options.publicKey)
        return UsageError("--delta-from checks patches, which need --pub", err);
    return Report(VerifyTree(options, out, toTerminal), err);
}

} // namespace

int RunPublishCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                      bool toTerminal)
{
    using Command = std::function<int(const Values&, std::ostream&, std::ostream&, bool)>;
    const std::map<std::string, std::pair<std::vector<std::string>, Command>> commands = {
        {"build", {{"--release", "--out", "--suite-version", "--updater-version", "--previous", "--notes", "--server",
                    "--jobs", "--key", "--expires", "--published", "--delta-from", "--level"}, Build}},
        {"verify", {{"--tree", "--jobs", "--pub", "--delta-from"}, Verify}},
        {"keygen", {{"--out"}, KeyGen}},
    };
    if (arguments.empty())
        return UsageError("no command", err);
    const auto command = commands.find(arguments[0]);
    if (command == commands.end())
        return UsageError("unknown command " + arguments[0], err);
    std::string problem;
    const std::optional<Values> values = ReadOptions(arguments, command->second.first, problem);
    if (!values)
        return UsageError(problem, err);
    return command->second.second(*values, out, err, toTerminal);
}
