#include "engine/FileList.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <unordered_map>

std::string TrimListText(const std::string& text)
{
    auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    const auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), isSpace).base();
    return std::string(begin, end);
}

std::optional<FileListEntry> ParseListLine(const std::string& line)
{
    const std::string trimmed = TrimListText(line);
    const size_t first = trimmed.find('\t');
    const size_t last = trimmed.rfind('\t');
    if (first == std::string::npos || first == last)
        return std::nullopt;
    return FileListEntry{TrimListText(trimmed.substr(0, first)),
                         TrimListText(trimmed.substr(first + 1, last - first - 1)),
                         TrimListText(trimmed.substr(last + 1))};
}

std::string RemoteNameOf(const std::string& path)
{
    std::string name = path;
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

namespace {

std::string LowerListText(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The trimmed, non-empty lines of a list.
std::vector<std::string> ListLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        line = TrimListText(line);
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

} // namespace

DownloadPlan CompareFileLists(const std::string& installedList, const std::string& publishedList)
{
    std::unordered_map<std::string, std::string> installedTokens;
    for (const std::string& line : ListLines(installedList)) {
        if (const std::optional<FileListEntry> entry = ParseListLine(line))
            installedTokens[LowerListText(entry->path)] = entry->token;
    }
    DownloadPlan plan;
    for (const std::string& line : ListLines(publishedList)) {
        // Published lines are not validated: without two TABs the path is empty.
        const std::optional<FileListEntry> entry = ParseListLine(line);
        const std::string key = entry ? LowerListText(entry->path) : std::string();
        const auto installed = installedTokens.find(key);
        if (installed == installedTokens.end()) {
            plan.downloadList.push_back(WidenListText(line));
            continue;
        }
        if (!entry || entry->token != installed->second) {
            plan.downloadList.push_back(WidenListText(line));
            plan.replacedPaths.push_back(WidenListText(key));
        }
        installedTokens.erase(installed);
    }
    return plan;
}

bool IsSafeListPath(const std::wstring& path)
{
    static const std::wstring FORBIDDEN = L"<>:\"|?*/";
    if (path.empty() || path.front() == L'\\')
        return false;
    for (wchar_t c : path) {
        if (c < 0x20 || FORBIDDEN.find(c) != std::wstring::npos)
            return false;
    }
    std::wistringstream names(path);
    std::wstring name;
    while (std::getline(names, name, L'\\')) {
        if (name.empty() || name == L"..")
            return false;
    }
    return path.back() != L'\\';
}

std::wstring WidenListText(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (char c : text)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return wide;
}
