// libFuzzer target: the hand-off decoder on arbitrary bytes. It must never
// crash, read outside the body or allocate beyond it, and whatever it accepts
// must survive encoding and decoding again unchanged.
#include "app/HandOff.h"

#include <cstdlib>

namespace {

bool SameRun(const UpdateContext& a, const UpdateContext& b)
{
    return a.serverConfig == b.serverConfig && a.status == b.status && a.progress == b.progress &&
           a.serverDirName == b.serverDirName && a.workDir == b.workDir && a.moduleDir == b.moduleDir &&
           a.exeName == b.exeName && a.suiteRoot == b.suiteRoot && a.replacedPaths == b.replacedPaths &&
           a.downloadList == b.downloadList && a.downloadCursor == b.downloadCursor &&
           a.backupCursor == b.backupCursor;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::unique_ptr<UpdateContext> decoded = DecodeHandOffBody(data, size);
    if (!decoded)
        return 0;
    const std::vector<uint8_t> encoded = EncodeHandOffBody(*decoded);
    const std::unique_ptr<UpdateContext> again = DecodeHandOffBody(encoded.data(), encoded.size());
    if (!again || !SameRun(*decoded, *again))
        std::abort();
    return 0;
}
