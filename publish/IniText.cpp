#include "IniText.h"

#include "PublishRules.h"

#include <sstream>

std::vector<IniSection> ParseIni(const std::string& text)
{
    std::vector<IniSection> sections;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = TrimListText(line);
        if (line.empty() || line[0] == ';')
            continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            sections.push_back({TrimListText(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)), {}});
            continue;
        }
        const size_t equals = line.find('=');
        if (sections.empty() || equals == std::string::npos)
            continue;
        sections.back().values.emplace_back(TrimListText(line.substr(0, equals)),
                                             TrimListText(line.substr(equals + 1)));
    }
    return sections;
}

IniValues SectionValues(const std::vector<IniSection>& sections, const std::string& section)
{
    for (const IniSection& candidate : sections) {
        if (LowerListText(candidate.name) == LowerListText(section))
            return candidate.values;
    }
    return {};
}

std::optional<std::string> FindIniValue(const std::vector<IniSection>& sections, const std::string& section,
                                        const std::string& key)
{
    for (const auto& [name, value] : SectionValues(sections, section)) {
        if (LowerListText(name) == LowerListText(key))
            return value;
    }
    return std::nullopt;
}

std::string FormatIni(const std::vector<IniSection>& sections)
{
    std::string text;
    for (const IniSection& section : sections) {
        text += "[" + section.name + "]\r\n";
        for (const auto& [key, value] : section.values)
            text += key + "=" + value + "\r\n";
    }
    return text;
}
