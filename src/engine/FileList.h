// Lines of the file list "code_list.txt": digest TAB path TAB change token.
#pragma once
#include <optional>
#include <string>

struct FileListEntry {
    std::string digest; // MD5 of the content, 32 lower-case hex digits
    std::string path;   // relative to the installation root, backslash-separated
    std::string token;  // any difference means the file changed
};

// White space (the C locale's) removed from both ends.
std::string TrimListText(const std::string& text);

// Splits a line at its first and its last TAB, trimming the line and each field.
// None when the line has no two different TABs (an installed line is then skipped).
std::optional<FileListEntry> ParseListLine(const std::string& line);

// The remote name of a listed path: "/" in place of every "\".
std::string RemoteNameOf(const std::string& path);
