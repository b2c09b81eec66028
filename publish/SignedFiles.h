// The signed documents of a tree's program folder, read with their signatures.
#pragma once
#include "Signing.h"

#include <filesystem>
#include <optional>
#include <string>

// "program/release.pointer": how messages name a document of the program folder.
std::string ProgramFileName(const wchar_t* name);

// The text of the document `name` in `program` when it and its signature
// `signatureName` are there and the signature is by `key`; none, and `problem`, otherwise.
std::optional<std::string> ReadSigned(const std::filesystem::path& program, const wchar_t* name,
                                      const wchar_t* signatureName, const std::filesystem::path& key, KeyHalf half,
                                      std::string& problem);
