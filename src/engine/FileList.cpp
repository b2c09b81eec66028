/*
 * Parses and compares the tab-separated file lists and checks their paths. SplitLine and
 * ForEachLine work on views into the caller's text, so nothing is copied until an entry or a list
 * line is built. CompareFileLists indexes the installed list by lower-cased path, then walks the
 * published list, taking each matched installed entry out so that it matches only once. Text moves
 * between 8-bit and UTF-16 byte for byte.
 */
#include "engine/FileList.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string_view>
#include <unordered_map>

namespace {

bool IsListSpace(char c)
{
    // The cast comes first because isspace on a negative char other than EOF is undefined.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view TrimView(std::string_view text)
{
    while (!text.empty() && IsListSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsListSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

struct LineFields {
    std::string_view digest;
    std::string_view path;
    std::string_view token;
};

// The fields of a trimmed line with two different TABs, each trimmed.
std::optional<LineFields> SplitLine(std::string_view line)
{
    const size_t first = line.find('\t');
    const size_t last = line.rfind('\t');
    // A single TAB makes first equal to last.
    if (first == std::string_view::npos || first == last)
        return std::nullopt;
    // Any TABs between the first and the last stay in the path, so "a\tb\tc\td" has the path
    // "b\tc".
    return LineFields{TrimView(line.substr(0, first)), TrimView(line.substr(first + 1, last - first - 1)),
                      TrimView(line.substr(last + 1))};
}

// Calls visit(line) for every trimmed, non-empty line of `text`.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit)
{
    for (size_t start = 0; start < text.size();) {
        // A last line without a newline ends at the text's end, since find gives npos there.
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = TrimView(text.substr(start, end - start));
        if (!line.empty())
            visit(line);
        // After the last line, start passes the size and the loop stops.
        start = end + 1;
    }
}

// `text` lower-cased into `lower`, whose storage is reused from call to call.
void LowerInto(std::string_view text, std::string& lower)
{
    lower.assign(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

} // namespace

std::string TrimListText(std::string_view text)
{
    return std::string(TrimView(text));
}

std::string LowerListText(std::string_view text)
{
    std::string lower;
    LowerInto(text, lower);
    return lower;
}

std::optional<FileListEntry> ParseListLine(const std::string& line)
{
    const std::optional<LineFields> fields = SplitLine(TrimView(line));
    if (!fields)
        return std::nullopt;
    return FileListEntry{std::string(fields->digest), std::string(fields->path), std::string(fields->token)};
}

std::string RemoteNameOf(const std::string& path)
{
    std::string name = path;
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

DownloadPlan CompareFileLists(const std::string& installedList, const std::string& publishedList)
{
    // Keys are lower-cased paths that point into one lower-cased copy of the installed list.
    std::string installedLower;
    LowerInto(installedList, installedLower);
    std::unordered_map<std::string_view, std::string_view> installedTokens;
    // Sized at one bucket per line: the newline count, plus one for a last line without a newline.
    installedTokens.reserve(static_cast<size_t>(std::count(installedList.begin(), installedList.end(), '\n')) + 1);
    ForEachLine(installedList, [&](std::string_view line) {
        const std::optional<LineFields> fields = SplitLine(line);
        if (!fields)
            return;
        // The lower-cased copy has the same length, so an offset into the list points at the same
        // path in the copy.
        const size_t offset = static_cast<size_t>(fields->path.data() - installedList.data());
        // A repeated installed path keeps the token of its last line.
        installedTokens[std::string_view(installedLower).substr(offset, fields->path.size())] = fields->token;
    });
    DownloadPlan plan;
    std::string key;
    ForEachLine(publishedList, [&](std::string_view line) {
        // Published lines are not validated: without two TABs the path is empty.
        const std::optional<LineFields> fields = SplitLine(line);
        LowerInto(fields ? fields->path : std::string_view(), key);
        const auto installed = installedTokens.find(key);
        if (installed == installedTokens.end()) {
            plan.downloadList.push_back(WidenListText(line));
            return;
        }
        // An unsplit line that matched an empty installed path always counts as changed.
        if (!fields || fields->token != installed->second) {
            plan.downloadList.push_back(WidenListText(line));
            plan.replacedPaths.push_back(WidenListText(key));
        }
        // Once this entry is taken out, a later published line with the same path counts as new.
        installedTokens.erase(installed);
    });
    return plan;
}

bool IsSafeListPath(const std::wstring& path)
{
    static const std::wstring FORBIDDEN = L"<>:\"|?*/";
    if (path.empty() || path.front() == L'\\')
        return false;
    for (wchar_t c : path) {
        // Control characters below 0x20 are refused along with the forbidden set; its colon rules
        // out drive prefixes, and its "/" rules out the other separator.
        if (c < 0x20 || FORBIDDEN.find(c) != std::wstring::npos)
            return false;
    }
    std::wistringstream names(path);
    std::wstring name;
    while (std::getline(names, name, L'\\')) {
        // Empty names catch doubled backslashes and a leading "\\".
        if (name.empty() || name == L"..")
            return false;
    }
    // getline yields no name after a trailing backslash, so this last check is needed to catch
    // one.
    return path.back() != L'\\';
}

std::wstring WidenListText(std::string_view text)
{
    std::wstring wide(text.size(), L'\0');
    // Each byte becomes the code unit of equal value, from 0 to 255.
    for (size_t i = 0; i < text.size(); ++i)
        wide[i] = static_cast<unsigned char>(text[i]);
    return wide;
}

std::string NarrowListText(const std::wstring& text)
{
    std::string narrow(text.size(), '\0');
    // Keeps each unit's low byte, which undoes WidenListText exactly.
    for (size_t i = 0; i < text.size(); ++i)
        narrow[i] = static_cast<char>(text[i]);
    return narrow;
}
