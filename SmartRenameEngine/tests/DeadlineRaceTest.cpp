// SPDX-License-Identifier: GPL-3.0-or-later
// The race runs against a manual clock where the order of events matters, and against the real timer thread
// with scaled-down times (tens of milliseconds instead of seconds) where the real clock is the point.
#include "BoundedWait.h"
#include "DeadlineRace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

namespace quillory {
namespace {

using namespace std::chrono_literals;

// A fake model call that blocks until it is released or cancelled, and records what happened to it.
class FakeModel {
public:
    std::string operator()(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        started_ = true;
        changed_.notify_all();
        std::condition_variable_any& wait = changed_;
        wait.wait(lock, stop, [this] { return released_; });
        cancelled_ = stop.stop_requested();
        finished_ = true;
        changed_.notify_all();
        return "2026-03_AWS_Invoice";
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    void waitUntilStarted() {
        std::unique_lock lock(mutex_);
        test::await(changed_, lock, [this] { return started_; }, "the model call to start");
    }
    // Whether the call ended, within a generous bound.
    bool waitUntilFinished() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, test::kWaitLimit, [this] { return finished_; });
    }
    bool cancelled() {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool started_ = false;
    bool released_ = false;
    bool finished_ = false;
    bool cancelled_ = false;
};

TEST(DeadlineRaceTest, AFastOperationWinsAndTheTimerIsCancelled) {
    ManualScheduler clock;
    const std::string value =
        withDeadline<std::string>(3s, [](std::stop_token) { return std::string("named"); }, {}, clock);
    EXPECT_EQ(value, "named");
    EXPECT_EQ(clock.pendingCount(), 0U);
}

TEST(DeadlineRaceTest, ASlowOperationTimesOutAndIsCancelled) {
    ManualScheduler clock;
    auto model = std::make_shared<FakeModel>();
    auto call = std::async(std::launch::async, [&] {
        return withDeadline<std::string>(3s, [model](std::stop_token stop) { return (*model)(stop); }, {}, clock);
    });
    model->waitUntilStarted();
    // The timer is scheduled right after the operation starts.
    test::awaitTrue([&] { return clock.pendingCount() > 0; }, "the deadline timer to be scheduled");
    clock.advance(2999ms);
    EXPECT_EQ(call.wait_for(20ms), std::future_status::timeout);
    clock.advance(1ms);
    EXPECT_THROW((void)test::await(call, "the race's decision"), LanguageModelTimedOut);
    ASSERT_TRUE(model->waitUntilFinished());
    EXPECT_TRUE(model->cancelled());
}

TEST(DeadlineRaceTest, RealClockWithScaledDownTimes) {
    // Work that ends long before its deadline returns its value; a call that never ends by itself meets a
    // 30 ms deadline, and the caller is resumed without waiting for it (the call only ends once cancelled).
    EXPECT_EQ(withDeadline<int>(test::kWaitLimit,
                                [](std::stop_token) {
                                    std::this_thread::sleep_for(10ms);
                                    return 7;
                                }),
              7);
    auto model = std::make_shared<FakeModel>();
    EXPECT_THROW((void)withDeadline<std::string>(30ms, [model](std::stop_token stop) { return (*model)(stop); }),
                 LanguageModelTimedOut);
    ASSERT_TRUE(model->waitUntilFinished());
    EXPECT_TRUE(model->cancelled());
}

TEST(DeadlineRaceTest, CancellingTheCallerEndsTheCallAtOnce) {
    ManualScheduler clock;
    auto model = std::make_shared<FakeModel>();
    std::stop_source caller;
    auto call = std::async(std::launch::async, [&] {
        return withDeadline<std::string>(3s, [model](std::stop_token stop) { return (*model)(stop); },
                                         caller.get_token(), clock);
    });
    model->waitUntilStarted();
    caller.request_stop();
    EXPECT_THROW((void)test::await(call, "the race's decision"), CancellationError);
    ASSERT_TRUE(model->waitUntilFinished());
    EXPECT_TRUE(model->cancelled());
    EXPECT_EQ(clock.pendingCount(), 0U); // the timer lost too
}

TEST(DeadlineRaceTest, AnAlreadyCancelledCallerStartsNothing) {
    ManualScheduler clock;
    std::stop_source caller;
    caller.request_stop();
    std::atomic<int> calls{0};
    EXPECT_THROW((void)withDeadline<int>(3s, [&](std::stop_token) { return ++calls; }, caller.get_token(), clock),
                 CancellationError);
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(clock.pendingCount(), 0U);
}

TEST(DeadlineRaceTest, TheOperationsOwnErrorPassesThrough) {
    ManualScheduler clock;
    EXPECT_THROW((void)withDeadline<int>(3s, [](std::stop_token) -> int { throw LanguageModelUnavailable(); }, {},
                                         clock),
                 LanguageModelUnavailable);
    EXPECT_THROW((void)withDeadline<int>(3s, [](std::stop_token) -> int { throw std::runtime_error("session"); },
                                         {}, clock),
                 std::runtime_error);
}

TEST(DeadlineRaceTest, ALateReplyIsDropped) {
    // The model ignores cancellation and answers after the deadline: the caller already has its timeout and the
    // late answer changes nothing.
    ManualScheduler clock;
    auto model = std::make_shared<FakeModel>();
    auto call = std::async(std::launch::async, [&] {
        return withDeadline<std::string>(3s, [model](std::stop_token) { return (*model)(std::stop_token{}); }, {},
                                         clock);
    });
    model->waitUntilStarted();
    test::awaitTrue([&] { return clock.pendingCount() > 0; }, "the deadline timer to be scheduled");
    clock.advance(3s);
    EXPECT_THROW((void)test::await(call, "the race's decision"), LanguageModelTimedOut);
    model->release();
    ASSERT_TRUE(model->waitUntilFinished());
    EXPECT_FALSE(model->cancelled());
}

} // namespace
} // namespace quillory
