/*
 * Reads a signed document and its signature from a program folder and returns the text only when
 * the signature checks out against the given key. Any failure is reported through `problem`,
 * naming the file in the form a message should use.
 */
#include "SignedFiles.h"

#include "FileWork.h"

namespace fs = std::filesystem;

std::string ProgramFileName(const wchar_t* name)
{
    return (PROGRAM / fs::path(name)).generic_string();
}

std::optional<std::string> ReadSigned(const fs::path& program, const wchar_t* name, const wchar_t* signatureName,
                                      const fs::path& key, KeyHalf half, std::string& problem)
{
    const std::optional<std::string> text = ReadText(program / fs::path(name));
    const std::optional<std::string> signature = ReadText(program / fs::path(signatureName));
    if (!text || !signature) {
        // When the text is missing it is named; otherwise the signature must be the missing one.
        problem = ProgramFileName(text ? signatureName : name) + " is missing";
        return std::nullopt;
    }
    // The signature file holds the raw signature bytes, with no decoding.
    if (!VerifySignature(*text, std::vector<uint8_t>(signature->begin(), signature->end()), key, problem, half)) {
        problem = fs::path(name).string() + ": " + problem;
        return std::nullopt;
    }
    return text;
}
