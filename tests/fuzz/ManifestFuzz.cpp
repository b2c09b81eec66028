// libFuzzer target: the release manifest parser on arbitrary text. It must
// never crash, and whatever it accepts must come back unchanged when written
// and read again.
#include "engine/ReleaseManifest.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<ReleaseManifest> parsed = ParseManifest(text);
    if (!parsed)
        return 0;
    const std::string written = FormatManifest(*parsed);
    const std::optional<ReleaseManifest> again = ParseManifest(written);
    if (!again || FormatManifest(*again) != written)
        std::abort();
    return 0;
}
