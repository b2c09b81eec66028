// The answer slot of the hand-shake between the worker and the user interface.
#pragma once
#include <cstdint>

constexpr int32_t ANSWER_IDLE = 0;     // no question open
constexpr int32_t ANSWER_WAITING = 1;  // the worker has asked and sleeps
constexpr int32_t ANSWER_TAKEN = 2;    // the interface is showing the question
constexpr int32_t ANSWER_CONTINUE = 3;
constexpr int32_t ANSWER_STOP = 4;
constexpr int32_t ANSWER_LATER = 5;
