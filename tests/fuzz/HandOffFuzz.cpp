// libFuzzer target: the hand-off decoder on arbitrary bytes. It must never
// crash, read outside the body or allocate beyond it, and whatever it accepts
// must survive encoding and decoding again unchanged: the encoding is then the
// same once more.
#include "app/HandOff.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::unique_ptr<UpdateContext> decoded = DecodeHandOffBody(data, size);
    if (!decoded)
        return 0;
    const std::vector<uint8_t> encoded = EncodeHandOffBody(*decoded);
    const std::unique_ptr<UpdateContext> again = DecodeHandOffBody(encoded.data(), encoded.size());
    if (!again || EncodeHandOffBody(*again) != encoded)
        std::abort();
    return 0;
}
