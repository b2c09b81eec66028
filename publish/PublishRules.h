// Rules of a published release: which files are listed, how, and with which token.
#pragma once
#include "engine/FileList.h"

#include <map>
#include <optional>
#include <string>

// What is wrong with a release path ("/"-separated, relative), or none.
// The list is 8-bit text with TAB-separated fields and CR LF line ends.
std::optional<std::string> ListPathProblem(const std::string& relativePath);

// "a/b/c" as the list writes it: "a\b\c".
std::string ToListPath(const std::string& relativePath);

// The updater and its two version files travel through /program and are not listed.
bool IsUpdaterOwnFile(const std::string& listPath);

// Digits, optionally a point and more digits: what the updater compares as a number.
bool IsDecimalNumber(const std::string& text);

// What is wrong with a suite version text used as change token, or none.
std::optional<std::string> SuiteVersionProblem(const std::string& text);

// A previous list: lower-cased path to its entry.
using PreviousList = std::map<std::string, FileListEntry>;
PreviousList ReadPreviousList(const std::string& listText);

// The previous token of an unchanged file, the new suite version otherwise.
std::string ChangeToken(const PreviousList& previous, const FileListEntry& file, const std::string& suiteVersion);

// "digest TAB path TAB token CR LF".
std::string FormatListLine(const FileListEntry& entry);
