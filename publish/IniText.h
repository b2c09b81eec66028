// INI text as Windows' profile functions read it: sections and keys without
// regard to letter case, values trimmed.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

using IniValues = std::vector<std::pair<std::string, std::string>>;

struct IniSection {
    std::string name;
    IniValues values;
};

std::vector<IniSection> ParseIni(const std::string& text);

// The first value of `key` in the first section named `section`, or none.
std::optional<std::string> FindIniValue(const std::vector<IniSection>& sections, const std::string& section,
                                        const std::string& key);

// The keys of the first section named `section`, in file order.
IniValues SectionValues(const std::vector<IniSection>& sections, const std::string& section);

// Sections as text with CR LF line ends.
std::string FormatIni(const std::vector<IniSection>& sections);

// The bytes of a profile file that Windows' profile functions read the same
// whatever the system's ANSI code page: the text itself when it is ASCII,
// otherwise UTF-16LE after its byte-order mark. Text that is not UTF-8 is
// written as it is.
std::string ProfileFileBytes(const std::string& text);

// The text of a profile file: UTF-16LE after its byte-order mark becomes
// UTF-8; anything else is taken as it is.
std::string ProfileFileText(const std::string& bytes);
