// The run as one updater hands it to the updater it has started: the fields of
// its context back to back, strings and string lists in the archive format that
// earlier updaters read (UTF-16 strings behind the marker FF FE FF).
#pragma once
#include "run/UpdateContext.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The largest body a receiver accepts: far beyond any real run, far below what
// would strain its memory.
constexpr uint32_t MAX_HANDOFF_BODY = 16 * 1024 * 1024;

// The body of the message. The connection is not part of it.
std::vector<uint8_t> EncodeHandOffBody(const UpdateContext& context);
// The message as the pipe carries it: the body's length (4 bytes, little-endian),
// then the body.
std::vector<uint8_t> HandOffMessage(const UpdateContext& context);

// The context that `body` describes, without connection; null unless the body is
// exactly one well-formed message (no byte missing or left over, every count
// within the bytes that remain, status a string id, cursors within their lists).
std::unique_ptr<UpdateContext> DecodeHandOffBody(const uint8_t* body, size_t size);

// Whether a received context belongs to this program: its work, program and
// suite folders and its executable's name are the ones `own` derives itself,
// whatever their letter case.
bool IsForProgram(const UpdateContext& received, const UpdateContext& own);
