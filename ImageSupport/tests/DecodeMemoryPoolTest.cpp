// SPDX-License-Identifier: GPL-3.0-or-later
// The pool image jobs share, with small capacities: jobs that don't fit wait in the order they asked, one
// that could never fit fails at once, a waiting job can be cancelled, and a job never waits for itself.
#include "DecodeMemoryPool.h"

#include "Cancellation.h"
#include "QuilloryError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace quillory {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kPixel = kJobBytesPerPixel;

// Polls for at most ten seconds.
template <class Condition> bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

} // namespace

TEST(DecodeMemoryPool, JobsThatDoNotFitWaitTheirTurnInOrder) {
    DecodeMemoryPool pool(100 * kPixel);
    auto first = pool.reservePixels(60, {}, "first.png");
    EXPECT_EQ(pool.reservedBytes(), 60 * kPixel);

    std::promise<void> secondGranted;
    std::promise<void> releaseSecond;
    auto second = std::async(std::launch::async, [&] {
        auto reservation = pool.reservePixels(60, {}, "second.png");
        secondGranted.set_value();
        releaseSecond.get_future().wait();
    });
    ASSERT_TRUE(eventually([&] { return pool.waitingCount() == 1; }));
    // Fits beside the first, but the second asked earlier.
    auto third =
        std::async(std::launch::async, [&] { return pool.reservePixels(10, {}, "third.png").bytes(); });
    ASSERT_TRUE(eventually([&] { return pool.waitingCount() == 2; }));
    EXPECT_EQ(third.wait_for(50ms), std::future_status::timeout);

    first = {};
    ASSERT_EQ(secondGranted.get_future().wait_for(10s), std::future_status::ready);
    ASSERT_EQ(third.wait_for(10s), std::future_status::ready) << "60 + 10 fit once the first is back";
    EXPECT_EQ(third.get(), 10 * kPixel);
    releaseSecond.set_value();
    ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(pool.reservedBytes(), 0);
}

TEST(DecodeMemoryPool, AJobLargerThanThePoolFailsAtOnce) {
    DecodeMemoryPool pool(100 * kPixel);
    auto held = pool.reservePixels(100, {}, "held.png");
    try {
        (void)pool.reservePixels(101, {}, "huge.png");
        FAIL() << "reserved more than the pool";
    } catch (const QuilloryError& error) {
        EXPECT_EQ(error, QuilloryError::imageDecodingFailed("huge.png"));
    }
    // Declared sizes whose byte count overflows are refused too.
    EXPECT_THROW((void)pool.reservePixels(std::int64_t{1} << 62, {}, "bomb.png"), QuilloryError);
    EXPECT_EQ(pool.waitingCount(), 0U);
}

TEST(DecodeMemoryPool, AWaitingJobCanBeCancelled) {
    DecodeMemoryPool pool(100 * kPixel);
    auto held = pool.reservePixels(90, {}, "held.png");
    std::stop_source stop;
    auto waiting = std::async(std::launch::async, [&] {
        try {
            (void)pool.reservePixels(50, stop.get_token(), "waiting.png");
            return false;
        } catch (const CancellationError&) {
            return true;
        }
    });
    ASSERT_TRUE(eventually([&] { return pool.waitingCount() == 1; }));
    stop.request_stop();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(waiting.get());
    EXPECT_EQ(pool.waitingCount(), 0U);
    EXPECT_EQ(pool.reservedBytes(), 90 * kPixel);
}

TEST(DecodeMemoryPool, AJobHoldingMemoryNeverWaitsForItself) {
    DecodeMemoryPool pool(100 * kPixel);
    auto outer = pool.reservePixels(80, {}, "job.png");
    auto inner = pool.reservePixels(80, {}, "job.png"); // would wait for ever if it queued
    EXPECT_EQ(pool.reservedBytes(), 160 * kPixel);
    inner = {};
    outer = {};
    EXPECT_EQ(pool.reservedBytes(), 0);
}

} // namespace quillory
