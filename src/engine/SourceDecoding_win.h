// Decoding a fetched source into the file it delivers.
#pragma once
#include "engine/FetchPlan.h"
#include "run/StopSignal.h"

#include <cstdint>
#include <string>

// Decodes the source fetched to `source.localPath` (a patch with its installed
// base) into `outPath`, writing at most `maxBytes`; false on any failure, a
// stop included, and then what was written is the caller's to remove.
bool DecodeSource(const FetchSource& source, const std::wstring& outPath, uint64_t maxBytes, const StopSignal& stop);
