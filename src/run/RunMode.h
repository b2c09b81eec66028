// How a run was started: its mode, the step the user agreed to before a
// restart, and whether the process has administrative rights.
#pragma once
#include <cstdint>

constexpr int32_t MODE_AUTO = 0;
constexpr int32_t MODE_MANUAL = 1;

constexpr int32_t OPERATE_NONE = 0;
constexpr int32_t OPERATE_UPDATER = 1;
constexpr int32_t OPERATE_OFFICE = 2;

struct RunMode {
    int32_t mode = MODE_MANUAL;     // MODE_MANUAL or MODE_AUTO
    int32_t operate = OPERATE_NONE; // OPERATE_*: the question already answered before a restart
    bool elevated = false;          // the restricted path only announces; the elevated one installs
};
