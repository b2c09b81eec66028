// Lines of the file list "code_list.txt": digest TAB path TAB change token.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct FileListEntry {
    std::string digest; // MD5 of the content, 32 lower-case hex digits
    std::string path;   // relative to the installation root, backslash-separated
    std::string token;  // any difference means the file changed
};

// White space (the C locale's) removed from both ends.
std::string TrimListText(std::string_view text);

// ASCII letters in lower case: list paths are compared without regard to case.
std::string LowerListText(std::string_view text);

// Splits a line at its first and its last TAB, trimming the line and each field.
// None when the line has no two different TABs (an installed line is then skipped).
std::optional<FileListEntry> ParseListLine(const std::string& line);

// The remote name of a listed path: "/" in place of every "\".
std::string RemoteNameOf(const std::string& path);

// The files a published list brings, compared with the installed list.
struct DownloadPlan {
    std::vector<std::wstring> downloadList;  // trimmed published lines of new and changed files
    std::vector<std::wstring> replacedPaths; // lower-cased paths of changed files already installed
};

// Paths are compared without regard to case, tokens exactly; an installed line
// without two TABs is ignored, so its file counts as new.
DownloadPlan CompareFileLists(const std::string& installedList, const std::string& publishedList);

// True when a listed path stays inside the folder it is relative to: not empty,
// not absolute, no drive or UNC prefix, no ".." or empty name, no colon, and no
// character Windows forbids in file names.
bool IsSafeListPath(const std::wstring& path);

// A list's 8-bit text as UTF-16, byte for byte, and back.
std::wstring WidenListText(std::string_view text);
std::string NarrowListText(const std::wstring& text);
