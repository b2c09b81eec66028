// The window's side of the run's channel, for tests that play the window.
#pragma once
#include "run/RunChannel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// Polls until the worker waits at `status`; a failure and an empty view after ten seconds.
inline RunView WaitForQuestion(const RunChannel& channel, int32_t status)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const RunView view = channel.Read();
        if (view.question != 0 && view.status == status && view.slot == ANSWER_WAITING)
            return view;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "never asked " << status;
    return {};
}
