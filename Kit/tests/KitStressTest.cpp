// SPDX-License-Identifier: GPL-3.0-or-later
// Stress and shutdown tests of the concurrency kit: each runs for a moment with many threads and checks the
// kit's promises (every completion exactly once, permits conserved, nothing runs after shutdown). Built for
// ThreadSanitizer as well (the tsan preset).
#include "AsyncSemaphore.h"
#include "Bounded.h"
#include "CancellableWork.h"
#include "Cancellation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <vector>

using namespace quillory;
using test::EventCounter;

namespace {

// One slot per call: how often its completion ran, and how.
struct CompletionLog {
    explicit CompletionLog(std::size_t calls) : times(calls), cancelled(calls) {}
    std::vector<std::atomic<int>> times;
    std::vector<std::atomic<bool>> cancelled;
    EventCounter completed;

    Completion<int> completionFor(std::size_t index) {
        return [this, index](Outcome<int> outcome) {
            cancelled[index] = !succeeded(outcome) && std::get<Failure>(outcome).isCancellation();
            ++times[index];
            completed.add();
        };
    }
    [[nodiscard]] bool eachExactlyOnce() const {
        for (const auto& count : times) {
            if (count.load() != 1) {
                return false;
            }
        }
        return true;
    }
};

// Blocks until `token` is stopped (or a generous limit passes).
void waitForStop(const std::stop_token& token) {
    std::mutex mutex;
    std::condition_variable stopped;
    std::stop_callback wake(token, [&] {
        std::lock_guard lock(mutex);
        stopped.notify_all();
    });
    std::unique_lock lock(mutex);
    stopped.wait_for(lock, test::kGenerousLimit, [&] { return token.stop_requested(); });
}

} // namespace

TEST(KitStress, RandomCancellationFromSeveralThreadsKeepsEveryPromise) {
    constexpr std::size_t kCalls = 2000;
    constexpr int kPermits = 3;
    ThreadPool pool(8);
    AsyncSemaphore semaphore(kPermits);
    CompletionLog log(kCalls);
    std::vector<std::stop_source> sources(kCalls);
    std::atomic<int> running{0};
    std::atomic<int> peak{0};

    std::vector<std::thread> cancellers;
    for (int t = 0; t < 4; ++t) {
        cancellers.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t) + 1);
            std::uniform_int_distribution<std::size_t> pick(0, kCalls - 1);
            for (int i = 0; i < 600; ++i) {
                sources[pick(random)].request_stop();
            }
        });
    }
    for (std::size_t i = 0; i < kCalls; ++i) {
        runGated<int>(
            &semaphore, pool, sources[i].get_token(),
            [&, i](std::stop_token token) {
                const int now = ++running;
                int seen = peak.load();
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::yield();
                --running;
                checkCancellation(token);
                return static_cast<int>(i);
            },
            log.completionFor(i));
    }
    for (auto& canceller : cancellers) {
        canceller.join();
    }
    ASSERT_TRUE(log.completed.waitFor(kCalls));
    EXPECT_TRUE(log.eachExactlyOnce());
    EXPECT_LE(peak.load(), kPermits);
    EXPECT_TRUE(test::eventually([&] { return semaphore.availablePermits() == kPermits; }));
    EXPECT_EQ(semaphore.waitingCount(), 0);
}

TEST(KitStress, ReleaseRacingStopAnswersEachWaiterOnceAndConservesThePermit) {
    ThreadPool pool(4);
    AsyncSemaphore semaphore(0);
    constexpr int kRounds = 2000;
    std::atomic<int> granted{0};
    std::atomic<int> refused{0};
    for (int round = 0; round < kRounds; ++round) {
        std::stop_source stop;
        EventCounter answered;
        semaphore.acquire(stop.get_token(), pool, [&](bool permit) {
            if (permit) {
                ++granted;
                semaphore.release(); // hands it back, as a holder must
            } else {
                ++refused;
            }
            answered.add();
        });
        std::thread releaser([&] { semaphore.release(); });
        stop.request_stop();
        releaser.join();
        ASSERT_TRUE(answered.waitFor(1));
        // The one permit is free again either way: refused, or granted and given back.
        ASSERT_TRUE(test::eventually([&] { return semaphore.availablePermits() == 1; }));
        ASSERT_EQ(answered.count(), 1u);
        // Back to zero free permits for the next round.
        EventCounter taken;
        semaphore.acquire({}, pool, [&](bool) { taken.add(); });
        ASSERT_TRUE(taken.waitFor(1));
    }
    EXPECT_EQ(granted.load() + refused.load(), kRounds);
}

TEST(KitStress, ASemaphoreDestroyedWithWaitersAnswersThemWithoutAPermit) {
    ManualExecutor executor;
    std::vector<bool> answers;
    std::stop_source stop;
    {
        AsyncSemaphore semaphore(0);
        for (int i = 0; i < 3; ++i) {
            semaphore.acquire(stop.get_token(), executor, [&](bool granted) { answers.push_back(granted); });
        }
    }
    stop.request_stop(); // its callbacks are gone with the semaphore
    executor.runAll();
    EXPECT_EQ(answers, (std::vector<bool>{false, false, false}));
}

TEST(KitStress, GatedWorkOfAGoneOwnerStillCompletes) {
    // An engine that owns its semaphore may go away while its calls wait for a permit.
    ManualExecutor executor;
    CompletionLog log(5);
    {
        auto semaphore = std::make_shared<AsyncSemaphore>(2);
        for (std::size_t i = 0; i < 5; ++i) {
            runGated<int>(
                semaphore, executor, {}, [i](std::stop_token) { return static_cast<int>(i); },
                log.completionFor(i));
        }
    }
    executor.runAll();
    EXPECT_TRUE(log.eachExactlyOnce());
}

TEST(ThreadPoolShutdown, CompletesQueuedWorkAsCancelledWithoutRunningIt) {
    constexpr std::size_t kCalls = 300;
    // One thread, busy with the running body: everything else is still queued when shutdown begins.
    auto pool = std::make_unique<ThreadPool>(1);
    AsyncSemaphore semaphore(1);
    CompletionLog log(kCalls);
    std::atomic<int> bodies{0};
    EventCounter started;
    for (std::size_t i = 0; i < kCalls; ++i) {
        runGated<int>(
            &semaphore, *pool, {},
            [&](std::stop_token token) {
                ++bodies;
                started.add();
                waitForStop(token); // the running body: a video that stops at its next check
                checkCancellation(token);
                return 0;
            },
            log.completionFor(i));
    }
    // Plain jobs (a preferences save) still run while the pool drains.
    std::atomic<int> plainJobs{0};
    ASSERT_TRUE(started.waitFor(1));
    for (int i = 0; i < 10; ++i) {
        pool->post([&] { ++plainJobs; });
    }
    // Detached work that has not started yet is cancelled too.
    CompletionLog detached(20);
    for (std::size_t i = 0; i < 20; ++i) {
        runDetachedCancellable<int>(
            *pool, {}, [&](std::stop_token) { return ++bodies; }, detached.completionFor(i));
    }

    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(pool->shutdown(test::kGenerousLimit));
    const auto took = std::chrono::steady_clock::now() - begin;

    EXPECT_TRUE(log.completed.waitFor(kCalls, std::chrono::milliseconds(0)));
    EXPECT_TRUE(log.eachExactlyOnce());
    for (std::size_t i = 0; i < kCalls; ++i) {
        EXPECT_TRUE(log.cancelled[i]) << i;
    }
    EXPECT_EQ(bodies.load(), 1) << "only the running body ran; no queued one started";
    EXPECT_EQ(plainJobs.load(), 10);
    EXPECT_TRUE(detached.eachExactlyOnce());
    EXPECT_EQ(semaphore.availablePermits(), 1);
    EXPECT_LT(took, test::kGenerousLimit);

    // Closed: later posts are dropped, not run.
    std::atomic<bool> ran{false};
    pool->post([&] { ran = true; });
    EXPECT_EQ(pool->droppedJobCount(), 1u);
    EXPECT_FALSE(ran.load());
    pool.reset();
    EXPECT_FALSE(ran.load());
}

TEST(ThreadPoolShutdown, ReturnsWithinItsLimitWhenABodyNeverChecks) {
    auto pool = std::make_shared<ThreadPool>(2);
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<EventCounter>();
    EventCounter started;
    runDetachedCancellable<int>(
        *pool, {},
        [release, &started](std::stop_token) {
            started.add();
            while (!release->load()) { // a blocking library call that ignores the token
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return 1;
        },
        [finished](Outcome<int>) { finished->add(); });
    ASSERT_TRUE(started.waitFor(1));

    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(pool->shutdown(std::chrono::milliseconds(50)));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, test::kGenerousLimit);
    EXPECT_FALSE(pool->shutdown(std::chrono::milliseconds(50))) << "the first answer stands";

    // The abandoned thread owns the pool's state, so it ends cleanly even after the pool object is gone.
    pool.reset();
    release->store(true);
    EXPECT_TRUE(finished->waitFor(1));
}

TEST(ThreadPool, AThrowingJobIsReportedAndItsThreadGoesOn) {
    ThreadPool pool(1);
    EventCounter after;
    pool.post([] { throw std::runtime_error("a completion that throws"); });
    pool.post([&] { after.add(); });
    ASSERT_TRUE(after.waitFor(1));
    EXPECT_EQ(pool.failedJobCount(), 1u);
}

TEST(ThreadPoolDeathTest, WaitingForAnOutcomeOnAPoolThreadStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ThreadPool pool(1);
            EventCounter done;
            pool.post([&] {
                (void)awaitOutcome<int>([&](Completion<int> completion) {
                    runDetachedCancellable<int>(
                        pool, {}, [](std::stop_token) { return 1; }, completion);
                });
                done.add();
            });
            (void)done.waitFor(1);
        },
        "awaitOutcome: waiting on a pool thread");
}

TEST(SerialExecutor, RunsJobsOneAtATimeInOrder) {
    ThreadPool pool(4);
    SerialExecutor serial(pool);
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    EventCounter done;
    constexpr int kJobs = 500;
    for (int i = 0; i < kJobs; ++i) {
        serial.post([&, i] {
            if (++inside > 1) {
                overlapped = true;
            }
            order.push_back(i);
            --inside;
            done.add();
        });
    }
    ASSERT_TRUE(done.waitFor(kJobs));
    EXPECT_FALSE(overlapped.load());
    for (int i = 0; i < kJobs; ++i) {
        ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

TEST(RunGatedAfterCheck, GrantsInCallOrderAndAFailedCheckDoesNotWaitForItsTurn) {
    ThreadPool pool(8);
    auto semaphore = std::make_shared<AsyncSemaphore>(1);
    std::mutex mutex;
    std::vector<int> bodyOrder;
    std::atomic<bool> holdFirst{true};
    EventCounter finished;
    EventCounter failedEarly;
    constexpr int kCalls = 8;
    for (int i = 0; i < kCalls; ++i) {
        runGatedAfterCheck<int>(
            semaphore, pool, {},
            [i](std::stop_token) {
                // Early calls check slowest: a check that finishes first must not jump the queue.
                std::this_thread::sleep_for(std::chrono::milliseconds(2 * (kCalls - i)));
                if (i == 5) {
                    throw QuilloryError::fileNotReadable("five");
                }
            },
            [&, i](std::stop_token) {
                while (i == 0 && holdFirst.load()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                std::lock_guard lock(mutex);
                bodyOrder.push_back(i);
                return i;
            },
            [&, i](Outcome<int> outcome) {
                if (i == 5) {
                    EXPECT_FALSE(succeeded(outcome));
                    EXPECT_EQ(std::get<Failure>(outcome).error, QuilloryError::fileNotReadable("five"));
                    failedEarly.add();
                }
                finished.add();
            });
    }
    // The failing call reports while the first still holds the only permit.
    EXPECT_TRUE(failedEarly.waitFor(1));
    holdFirst = false;
    ASSERT_TRUE(finished.waitFor(kCalls));
    EXPECT_EQ(bodyOrder, (std::vector<int>{0, 1, 2, 3, 4, 6, 7}));
    EXPECT_TRUE(test::eventually([&] { return semaphore->availablePermits() == 1; }));
}
