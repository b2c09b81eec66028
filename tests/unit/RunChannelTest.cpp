// The channel between the worker and the window, with real threads on both sides.
#include "run/RunChannel.h"

#include "WindowSide.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::future<int32_t> AskOnWorker(RunChannel& channel, int32_t status)
{
    return std::async(std::launch::async, [&channel, status] { return channel.Ask(status); });
}

TEST(RunChannel, AnAnswerIsReceivedOnceByTheQuestionItNames)
{
    RunChannel channel;
    std::future<int32_t> first = AskOnWorker(channel, IDS_NEW_SUITE_AVAILABLE);
    const RunView offer = WaitForQuestion(channel, IDS_NEW_SUITE_AVAILABLE);
    ASSERT_NE(offer.question, 0u);
    EXPECT_TRUE(channel.Take(offer.question));
    EXPECT_FALSE(channel.Take(offer.question)) << "taken twice";
    EXPECT_EQ(channel.Read().slot, ANSWER_TAKEN);
    EXPECT_TRUE(channel.Answer(offer.question, ANSWER_CONTINUE));
    EXPECT_FALSE(channel.Answer(offer.question, ANSWER_STOP)) << "answered twice";
    EXPECT_EQ(first.get(), ANSWER_CONTINUE);
    EXPECT_EQ(channel.Read().question, 0u);

    // The next question is not answered by anything meant for the last one.
    std::future<int32_t> second = AskOnWorker(channel, IDS_DOWNLOAD_SUCCEEDED);
    const RunView ready = WaitForQuestion(channel, IDS_DOWNLOAD_SUCCEEDED);
    EXPECT_NE(ready.question, offer.question);
    EXPECT_FALSE(channel.Answer(offer.question, ANSWER_CONTINUE));
    EXPECT_FALSE(channel.Take(offer.question));
    EXPECT_FALSE(channel.Wake(offer.question));
    EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
    EXPECT_TRUE(channel.Answer(ready.question, ANSWER_LATER));
    EXPECT_EQ(second.get(), ANSWER_LATER);
}

TEST(RunChannel, OnlyRealAnswersAreAccepted)
{
    RunChannel channel;
    std::future<int32_t> asked = AskOnWorker(channel, IDS_SUITE_RUNNING);
    const RunView view = WaitForQuestion(channel, IDS_SUITE_RUNNING);
    for (int32_t notAnAnswer : {ANSWER_IDLE, ANSWER_WAITING, ANSWER_TAKEN, 6, -1})
        EXPECT_FALSE(channel.Answer(view.question, notAnAnswer)) << notAnAnswer;
    EXPECT_TRUE(channel.Answer(view.question, ANSWER_STOP));
    EXPECT_EQ(asked.get(), ANSWER_STOP);
}

TEST(RunChannel, AWakeUpEndsOnlyAnUntakenWaitAndAnswersNothing)
{
    RunChannel channel;
    std::future<int32_t> later = AskOnWorker(channel, IDS_UPDATE_LATER);
    const RunView view = WaitForQuestion(channel, IDS_UPDATE_LATER);
    EXPECT_TRUE(channel.Wake(view.question));
    EXPECT_FALSE(channel.Wake(view.question)) << "a second click wakes nothing";
    EXPECT_EQ(later.get(), ANSWER_IDLE);

    std::future<int32_t> shown = AskOnWorker(channel, IDS_DOWNLOAD_SUCCEEDED);
    const RunView question = WaitForQuestion(channel, IDS_DOWNLOAD_SUCCEEDED);
    ASSERT_TRUE(channel.Take(question.question));
    EXPECT_FALSE(channel.Wake(question.question)) << "a click while the dialog is up";
    EXPECT_TRUE(channel.Answer(question.question, ANSWER_CONTINUE));
    EXPECT_EQ(shown.get(), ANSWER_CONTINUE);
}

TEST(RunChannel, AStopEndsTheWaitAndEveryLaterQuestion)
{
    RunChannel channel;
    std::future<int32_t> asked = AskOnWorker(channel, IDS_DOWNLOAD_SUCCEEDED);
    const RunView view = WaitForQuestion(channel, IDS_DOWNLOAD_SUCCEEDED);
    ASSERT_TRUE(channel.Take(view.question));
    channel.RequestStop();
    EXPECT_EQ(asked.get(), ANSWER_STOP);
    EXPECT_TRUE(channel.StopRequested());
    // Answered "continue" after the stop: still a stop.
    std::future<int32_t> next = AskOnWorker(channel, IDS_INSTALLING);
    EXPECT_EQ(next.get(), ANSWER_STOP);
}

TEST(RunChannel, AStopCutsASleepShort)
{
    RunChannel channel;
    const auto start = std::chrono::steady_clock::now();
    std::future<bool> slept =
        std::async(std::launch::async, [&channel] { return channel.Stop().SleepUnlessStopped(60000); });
    std::this_thread::sleep_for(20ms);
    channel.RequestStop();
    EXPECT_TRUE(slept.get());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(StopSignal().SleepUnlessStopped(1));
}

// The window answers each question by the status it read with it; were a
// status ever paired with another question, the worker would get the wrong answer.
TEST(RunChannel, StatusAndQuestionAreReadTogether)
{
    constexpr int QUESTIONS = 2000;
    const auto answerFor = [](int32_t status) { return status == IDS_TRAY_ICON_ENABLED ? ANSWER_CONTINUE : ANSWER_LATER; };
    RunChannel channel;
    std::thread window([&] {
        while (!channel.StopRequested()) {
            const RunView view = channel.Read();
            if (view.slot == ANSWER_WAITING && channel.Take(view.question))
                channel.Answer(view.question, answerFor(view.status));
        }
    });
    int wrong = 0;
    for (int i = 0; i < QUESTIONS; ++i) {
        const int32_t status = i % 2 ? IDS_TRAY_ICON_ENABLED : IDS_DOWNLOAD_SUCCEEDED;
        channel.Publish(IDS_DOWNLOAD_PROGRESS, i % 100);
        if (channel.Ask(status) != answerFor(status))
            ++wrong;
    }
    channel.RequestStop();
    window.join();
    EXPECT_EQ(wrong, 0);
}

// The window works out the time left from the bytes fetched and the bytes to
// fetch; a pair read half old, half new would tell a wrong share.
TEST(RunChannel, BytesAreReadTogetherAndApartFromTheStatus)
{
    constexpr uint64_t PUBLICATIONS = 20000;
    RunChannel channel;
    channel.Publish(IDS_DOWNLOAD_PROGRESS, 40);
    std::thread worker([&] {
        for (uint64_t fetched = 1; fetched <= PUBLICATIONS; ++fetched)
            channel.PublishBytes(fetched, 3 * fetched);
    });
    int torn = 0;
    uint64_t last = 0;
    while (last < PUBLICATIONS) {
        const RunView view = channel.Read();
        if (view.totalBytes != 3 * view.fetchedBytes || view.fetchedBytes < last)
            ++torn;
        last = view.fetchedBytes;
    }
    worker.join();
    EXPECT_EQ(torn, 0);
    const RunView view = channel.Read();
    EXPECT_EQ(view.status, IDS_DOWNLOAD_PROGRESS);
    EXPECT_EQ(view.progress, 40);
    channel.Publish(IDS_DOWNLOAD_SUCCEEDED, 100);
    EXPECT_EQ(channel.Read().fetchedBytes, PUBLICATIONS) << "a status leaves the bytes alone";
    EXPECT_EQ(channel.Read().totalBytes, 3 * PUBLICATIONS);
}

} // namespace
