// When a run, or a transfer, asks a server again: the rules that keep ten
// million installations from stampeding one server. Pure arithmetic; every
// random number is passed in, so that a simulation can drive the same rules.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

// The longest a busy server may make an installation wait, and the longest
// start delay a release may ask.
constexpr uint32_t MAX_RETRY_AFTER_SECONDS = 24 * 60 * 60;
// The wait after a busy answer without Retry-After, doubled with each busy answer in a row.
constexpr uint32_t FIRST_BUSY_BACKOFF_SECONDS = 15 * 60;
// A broken transfer is tried again after a wait that doubles from this one, to at most the last.
constexpr uint32_t FIRST_RETRY_WAIT_MS = 500;
constexpr uint32_t MAX_RETRY_WAIT_MS = 8000;

// The seconds a Retry-After value asks to wait from `now` (seconds since 1970,
// UTC): delay-seconds, or an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"),
// capped at a day. None when it is neither.
std::optional<uint32_t> RetryAfterSeconds(std::string_view value, uint64_t now);

// The seconds since 1970 of an HTTP date in the preferred form; none otherwise.
std::optional<uint64_t> HttpDateSeconds(std::string_view text);

// When an automatic run may ask a server again that answered busy at `now`:
// after what Retry-After asked, else after a backoff that doubles with each
// busy answer in a row (`busyAnswers`, counting this one) up to a day, spread
// by `random` over its last half so that a crowd that was sent away together
// does not come back together.
uint64_t NextAllowedCheck(uint64_t now, std::optional<uint32_t> retryAfter, uint32_t busyAnswers, uint32_t random);

// The wait before the `retry`-th new attempt (from 1) at a broken transfer:
// doubling from FIRST_RETRY_WAIT_MS to MAX_RETRY_WAIT_MS, each spread by
// `random` between its half and its whole.
uint32_t RetryWaitMs(uint32_t retry, uint32_t random);

// How long an automatic check waits after the system starts, within `limitSeconds`.
uint32_t StartDelaySeconds(uint32_t limitSeconds, uint32_t random);
