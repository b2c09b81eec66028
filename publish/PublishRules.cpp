/*
 * Checks and formats what the updater reads: the file list and the version values. ListPathProblem
 * and SuiteVersionProblem refuse text that the TAB-separated, CR LF ended, 8-bit list cannot carry
 * or that the updater would trim. ReadPreviousList indexes an earlier list by lower-cased path.
 * ChangeToken uses that index to keep a file's old token while its digest is unchanged.
 * FormatListLine writes one line of the new list.
 */
#include "PublishRules.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string_view>

namespace {

// Compared with the lower-cased list path, so these names must stay lower case and
// backslash-separated.
const char* const UPDATER_OWN_FILES[] = {"program\\morvex.exe", "program\\upversion.ini", "program\\code_list.txt"};

// Characters Windows forbids in file names; "\\" would also split a list path.
constexpr char WINDOWS_FORBIDDEN[] = "<>:\"|?*\\";

bool IsPlainAscii(unsigned char c)
{
    // Accepts 0x20 to 0x7E only, which also refuses TAB and every byte above 0x7E.
    return c >= 0x20 && c < 0x7F;
}

} // namespace

std::optional<std::string> ListPathProblem(const std::string& relativePath)
{
    for (unsigned char c : relativePath) {
        if (c == '\t' || c == '\r' || c == '\n')
            return "contains a TAB, CR or LF, which the file list cannot carry";
        if (!IsPlainAscii(c))
            return "is not plain ASCII, which the 8-bit file list cannot carry";
        // '/' is allowed because it separates names here, while '\\' is refused since the list
        // uses it as separator.
        if (std::string_view(WINDOWS_FORBIDDEN).find(static_cast<char>(c)) != std::string_view::npos)
            return "contains a character that Windows forbids in file names";
    }
    std::istringstream names(relativePath);
    std::string name;
    // An empty name comes from "a//b" or a leading "/". Names ending in a point include "." and
    // "..", so both are refused.
    while (std::getline(names, name, '/')) {
        if (name.empty() || name != TrimListText(name) || name.back() == '.')
            return "has an empty name, a name that begins or ends with a blank, or one that ends with a point";
    }
    return std::nullopt;
}

std::string ToListPath(const std::string& relativePath)
{
    std::string path = relativePath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

bool IsUpdaterOwnFile(const std::string& listPath)
{
    const std::string lower = LowerListText(listPath);
    return std::any_of(std::begin(UPDATER_OWN_FILES), std::end(UPDATER_OWN_FILES),
                       [&lower](const char* own) { return lower == own; });
}

bool IsDecimalNumber(const std::string& text)
{
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    // A missing point counts as a valid fraction, so "12" passes. "1.", ".5" and "1.2.3" fail, the
    // last because its fraction "2.3" holds a point.
    const std::string fraction = point == std::string::npos ? "1" : text.substr(point + 1);
    auto allDigits = [](const std::string& part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); });
    };
    return allDigits(whole) && allDigits(fraction);
}

std::optional<std::string> SuiteVersionProblem(const std::string& text)
{
    if (text.empty())
        return "is empty";
    if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return IsPlainAscii(c); }))
        return "must be printable ASCII without TAB, CR or LF";
    if (text != TrimListText(text))
        return "begins or ends with a blank, which the updater trims away";
    return std::nullopt;
}

PreviousList ReadPreviousList(const std::string& listText)
{
    PreviousList previous;
    std::istringstream lines(listText);
    std::string line;
    while (std::getline(lines, line)) {
        // Lines that ParseListLine refuses are skipped. A later line for the same path, in any
        // letter case, replaces an earlier one.
        if (const std::optional<FileListEntry> entry = ParseListLine(line))
            previous[LowerListText(entry->path)] = *entry;
    }
    return previous;
}

std::string ChangeToken(const PreviousList& previous, const FileListEntry& file, const std::string& suiteVersion)
{
    const auto known = previous.find(LowerListText(file.path));
    // For example, a file whose digest matches the previous list keeps the token "3.1" while the
    // suite version is now "3.2". A new or changed file gets "3.2".
    if (known != previous.end() && known->second.digest == file.digest)
        return known->second.token;
    return suiteVersion;
}

std::string FormatListLine(const FileListEntry& entry)
{
    // No escaping is done; the fields rely on ListPathProblem having refused TAB, CR and LF.
    return entry.digest + "\t" + entry.path + "\t" + entry.token + "\r\n";
}
