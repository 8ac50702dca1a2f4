// SPDX-License-Identifier: GPL-3.0-or-later
// The pool image jobs share, with small capacities: jobs that don't fit wait in the order they asked, one
// that could never fit fails at once, a waiting job can be cancelled, and a job never waits for itself.
#include "DecodeMemoryPool.h"

#include "BoundedWait.h"
#include "Cancellation.h"
#include "QuilloryError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace quillory {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::awaitTrue;

constexpr std::int64_t kPixel = kJobBytesPerPixel;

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
        (void)await(releaseSecond.get_future(), "the test letting the second job go");
    });
    awaitTrue([&] { return pool.waitingCount() == 1; }, "the second job waiting");
    // Fits beside the first, but the second asked earlier.
    auto third =
        std::async(std::launch::async, [&] { return pool.reservePixels(10, {}, "third.png").bytes(); });
    awaitTrue([&] { return pool.waitingCount() == 2; }, "the third job waiting");
    EXPECT_EQ(third.wait_for(50ms), std::future_status::timeout);

    first = {};
    (void)await(secondGranted.get_future(), "the second job's memory once the first is back");
    EXPECT_EQ(await(third, "the third job's memory (60 + 10 fit once the first is back)"), 10 * kPixel);
    releaseSecond.set_value();
    await(second, "the second job's end");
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
    awaitTrue([&] { return pool.waitingCount() == 1; }, "the job waiting");
    stop.request_stop();
    EXPECT_TRUE(await(waiting, "the cancelled job's end"));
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
