// libFuzzer target: the parsers of the release's signed documents, the manifest,
// its sources and the pointer, on arbitrary text. They must never crash, and whatever they
// accept must come back unchanged when written and read again.
#include "engine/ReleaseManifest.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const std::optional<ReleaseManifest> parsed = ParseManifest(text)) {
        const std::string written = FormatManifest(*parsed);
        const std::optional<ReleaseManifest> again = ParseManifest(written);
        if (!again || FormatManifest(*again) != written)
            std::abort();
    }
    if (const std::optional<ReleaseSources> parsed = ParseSources(text)) {
        const std::string written = FormatSources(*parsed);
        const std::optional<ReleaseSources> again = ParseSources(written);
        if (!again || FormatSources(*again) != written)
            std::abort();
    }
    if (const std::optional<ReleasePointer> parsed = ParsePointer(text)) {
        const std::string written = FormatPointer(*parsed);
        const std::optional<ReleasePointer> again = ParsePointer(written);
        if (!again || FormatPointer(*again) != written)
            std::abort();
    }
    return 0;
}
