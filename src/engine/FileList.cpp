#include "engine/FileList.h"

#include <algorithm>
#include <cctype>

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
