// SPDX-License-Identifier: GPL-3.0-or-later
#include "AsyncSemaphore.h"
#include "BoundedWait.h"
#include "CancellableWork.h"
#include "Cancellation.h"
#include "Scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <vector>

using namespace quillory;

namespace {

// Records the order in which grants arrive, on a manual executor.
struct GrantLog {
    std::vector<std::pair<int, bool>> entries;
    // The returned callback holds a pointer to this log, so the log must stay in place until the
    // executor has run it. The vector needs no lock because grants arrive inside runAll, on the
    // test's own thread.
    AsyncSemaphore::Grant grantFor(int caller) {
        return [this, caller](bool granted) { entries.emplace_back(caller, granted); };
    }
};

} // namespace

TEST(AsyncSemaphore, PermitsAreHandedOverFirstInFirstOut) {
    AsyncSemaphore semaphore(2);
    ManualExecutor executor;
    GrantLog log;
    for (int caller = 1; caller <= 5; ++caller) {
        semaphore.acquire({}, executor, log.grantFor(caller));
    }
    executor.runAll();
    // Callers 1 and 2 use up both permits, which leaves 3, 4 and 5 in the queue.
    EXPECT_EQ(log.entries, (std::vector<std::pair<int, bool>>{{1, true}, {2, true}}));
    EXPECT_EQ(semaphore.waitingCount(), 3);
    EXPECT_EQ(semaphore.availablePermits(), 0);

    semaphore.release(); // goes straight to caller 3, not to the free count
    semaphore.acquire({}, executor, log.grantFor(6)); // a latecomer can't overtake the queue
    executor.runAll();
    EXPECT_EQ(log.entries.back(), (std::pair<int, bool>{3, true}));
    EXPECT_EQ(semaphore.availablePermits(), 0);
    // Callers 4, 5 and 6 are waiting, so the first three releases go to them and the last two
    // raise the free count from 0 to 2.
    for (int i = 0; i < 5; ++i) {
        semaphore.release();
    }
    executor.runAll();
    std::vector<int> order;
    for (const auto& [caller, granted] : log.entries) {
        order.push_back(caller);
    }
    EXPECT_EQ(order, (std::vector{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(semaphore.availablePermits(), 2);
}

TEST(AsyncSemaphore, ACancelledWaiterLeavesWithoutAPermit) {
    AsyncSemaphore semaphore(0);
    ManualExecutor executor;
    GrantLog log;
    std::stop_source third;
    semaphore.acquire({}, executor, log.grantFor(1));
    semaphore.acquire({}, executor, log.grantFor(2));
    // Only this caller can be cancelled: the empty tokens given to 1 and 2 have no stop source
    // behind them.
    semaphore.acquire(third.get_token(), executor, log.grantFor(3));
    EXPECT_EQ(semaphore.waitingCount(), 3);

    third.request_stop();
    executor.runAll();
    EXPECT_EQ(log.entries, (std::vector<std::pair<int, bool>>{{3, false}}));
    EXPECT_EQ(semaphore.waitingCount(), 2);

    // Two releases serve callers 1 and 2. The third finds no one, since caller 3 has left the
    // queue, and so it stays as the one free permit checked below.
    semaphore.release();
    semaphore.release();
    semaphore.release();
    executor.runAll();
    EXPECT_EQ(log.entries, (std::vector<std::pair<int, bool>>{{3, false}, {1, true}, {2, true}}));
    EXPECT_EQ(semaphore.availablePermits(), 1);
}

TEST(AsyncSemaphore, AlreadyCancelledCallersAreRefusedEvenWithFreePermits) {
    AsyncSemaphore semaphore(2);
    ManualExecutor executor;
    GrantLog log;
    std::stop_source stopped;
    stopped.request_stop();
    semaphore.acquire(stopped.get_token(), executor, log.grantFor(1));
    EXPECT_TRUE(log.entries.empty()); // never inline
    executor.runAll();
    EXPECT_EQ(log.entries, (std::vector<std::pair<int, bool>>{{1, false}}));
    EXPECT_EQ(semaphore.availablePermits(), 2);
}

TEST(AsyncSemaphore, ZeroPermitsIsValid) {
    AsyncSemaphore semaphore(0);
    ManualExecutor executor;
    GrantLog log;
    // A release without an earlier acquire lifts the count from 0 to 1, so the starting number is
    // not an upper limit. Caller 1 then takes that permit and caller 2 has to wait for the next
    // release.
    semaphore.release();
    semaphore.acquire({}, executor, log.grantFor(1));
    executor.runAll();
    EXPECT_EQ(log.entries, (std::vector<std::pair<int, bool>>{{1, true}}));
    semaphore.acquire({}, executor, log.grantFor(2));
    executor.runAll();
    EXPECT_EQ(log.entries.size(), 1u);
    semaphore.release();
    executor.runAll();
    EXPECT_EQ(log.entries.back(), (std::pair<int, bool>{2, true}));
    EXPECT_EQ(semaphore.availablePermits(), 0);
}

TEST(RunGated, BoundsConcurrencyAndReturnsThePermitOnEveryExit) {
    ThreadPool pool(8);
    AsyncSemaphore semaphore(2);
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    constexpr int kJobs = 40;
    std::latch finished(kJobs);
    std::atomic<int> failures{0};
    for (int i = 0; i < kJobs; ++i) {
        runGated<int>(
            &semaphore, pool, {},
            [&, i](std::stop_token) {
                const int now = ++running;
                int seen = peak.load();
                // Raises peak to now unless another thread has already stored as much. A failed
                // exchange reloads seen, so with now at 2 and seen at 1 the loop either stores 2
                // or goes round again with the newer value.
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
                // Keeps each body inside long enough for two to overlap. The check below wants a
                // peak of exactly 2, so it would also fail if the jobs ran one by one.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                // Must come before the throw, or each failing job would stay counted as running
                // and push the peak above 2.
                --running;
                if (i % 3 == 0) {
                    throw QuilloryError::encodingFailed("test");
                }
                return i;
            },
            [&](Outcome<int> outcome) {
                if (!succeeded(outcome)) {
                    EXPECT_EQ(std::get<Failure>(outcome).error, QuilloryError::encodingFailed("test"));
                    ++failures;
                }
                finished.count_down();
            });
    }
    test::await(finished, "every job to finish");
    EXPECT_EQ(peak.load(), 2);
    // The jobs that throw are 0, 3, 6 and so on up to 39, which makes 14 of the 40.
    EXPECT_EQ(failures.load(), 14);
    // Read straight after the last completion, without polling, so this relies on a permit being
    // returned before the completion is called.
    EXPECT_EQ(semaphore.availablePermits(), 2);
}

TEST(RunGated, QueuedWorkIsNotAThreadAndACancelledWaiterNeverRuns) {
    // Hundreds of queued calls on a one-thread pool: waiting holds no thread, so all complete.
    ThreadPool pool(1);
    AsyncSemaphore semaphore(1);
    std::stop_source cancelled;
    std::atomic<int> ran{0};
    std::atomic<int> cancellations{0};
    constexpr int kJobs = 500;
    std::latch finished(kJobs);
    std::latch release(1);
    for (int i = 0; i < kJobs; ++i) {
        // The 250 odd calls share one stop source. Call 0 is even, so the body that holds the
        // permit is not among the cancelled ones.
        const bool cancellable = i % 2 == 1;
        runGated<int>(
            &semaphore, pool, cancellable ? cancelled.get_token() : std::stop_token{},
            [&, i](std::stop_token) {
                if (i == 0) {
                    release.wait(); // hold the only permit until the rest are queued and half are cancelled
                }
                ++ran;
                return i;
            },
            [&](Outcome<int> outcome) {
                if (!succeeded(outcome) && std::get<Failure>(outcome).isCancellation()) {
                    ++cancellations;
                }
                // Counts every outcome, whether the body ran or was cancelled, so the latch
                // reaches zero only if all 500 calls complete.
                finished.count_down();
            });
    }
    // The stop has to come before the latch opens. The other way round, the freed permit could
    // reach odd calls that are not yet cancelled, and more than 250 bodies would run.
    cancelled.request_stop();
    release.count_down();
    test::await(finished, "every job to finish");
    EXPECT_EQ(ran.load(), kJobs / 2);
    EXPECT_EQ(cancellations.load(), kJobs / 2);
    EXPECT_EQ(semaphore.availablePermits(), 1);
}

TEST(RunDetachedCancellable, ForwardsTheCallersStopAndReportsWhatTheWorkReports) {
    ThreadPool pool(2);
    std::stop_source caller;
    std::latch started(1);
    auto outcome = awaitOutcome<int>([&](Completion<int> done) {
        runDetachedCancellable<int>(pool, caller.get_token(),
                                    [&](std::stop_token token) {
                                        started.count_down();
                                        while (!token.stop_requested()) {
                                            std::this_thread::yield();
                                        }
                                        // The loop ends only once a stop is requested, so this
                                        // throws and the return below is not reached; the throw is
                                        // what turns the outcome into a cancellation.
                                        checkCancellation(token);
                                        return 1;
                                    },
                                    done);
        // Makes sure the stop arrives while the body is looping, so the test covers forwarding to
        // running work and not just a token stopped beforehand.
        test::await(started, "the work to start");
        caller.request_stop();
    });
    ASSERT_FALSE(succeeded(outcome));
    EXPECT_TRUE(std::get<Failure>(outcome).isCancellation());

    // Work that ignores the request still delivers its result.
    std::stop_source stopped;
    // Stopped before the call is even made, yet the body still runs and its 42 is delivered. This
    // differs from acquire, which refuses a caller whose token is already stopped.
    stopped.request_stop();
    auto ignored = awaitOutcome<int>([&](Completion<int> done) {
        runDetachedCancellable<int>(pool, stopped.get_token(), [](std::stop_token) { return 42; }, done);
    });
    ASSERT_TRUE(succeeded(ignored));
    EXPECT_EQ(std::get<int>(ignored), 42);
}

// The notice set around an engine call hears once, right before the body, and only from the body: not
// from the checks that run while the call waits for its permit, and never for a body that does not run.
TEST(BodyStartNotice, HearsOnceWhenTheBodyBegins) {
    ManualExecutor executor;
    auto semaphore = std::make_shared<AsyncSemaphore>(1);
    std::vector<std::string> events;
    // The event is captured by value because the inner closure is called long after note has
    // returned.
    const auto note = [&events](std::string event) { return [&events, event] { events.push_back(event); }; };
    {
        // This scope closes before runAll, so the callback has to travel with the call that took
        // it; it could not be looked up when the body begins.
        BodyStartNotice notice(note("gated started"));
        runGatedAfterCheck<int>(
            semaphore, executor, {}, [&](std::stop_token) { events.push_back("check"); },
            [&](std::stop_token) {
                events.push_back("gated body");
                return 1;
            },
            [](Outcome<int>) {});
        // A second helper under the same notice gets none: one engine call is one body start.
        runDetachedCancellable<int>(
            executor, {},
            [&](std::stop_token) {
                events.push_back("second body");
                return 2;
            },
            [](Outcome<int>) {});
    }
    std::stop_source cancelled;
    {
        BodyStartNotice notice(note("queued started"));
        runGated<int>(
            semaphore, executor, cancelled.get_token(), [](std::stop_token) { return 3; },
            [](Outcome<int>) {});
    }
    // Comes before runAll, so the queued body never begins and "queued started" must be missing
    // from the events.
    cancelled.request_stop();
    executor.runAll();
    EXPECT_EQ(events, (std::vector<std::string>{"check", "gated started", "gated body", "second body"}));
    // Outside any notice, nothing is told.
    EXPECT_FALSE(BodyStartNotice::take());
}

TEST(ManualScheduler, RunsDueTasksInOrderAndSkipsCancelledOnes) {
    ManualScheduler scheduler;
    std::vector<int> order;
    scheduler.schedule(std::chrono::seconds(15), [&] { order.push_back(15); });
    const auto dropped = scheduler.schedule(std::chrono::seconds(5), [&] { order.push_back(5); });
    scheduler.schedule(std::chrono::seconds(1), [&] {
        order.push_back(1);
        // Due at 2 s, counted from the moment the outer task was due. Counted from the end of the
        // 14 s advance it would be due at 15 s, and the first check would not see it.
        scheduler.schedule(std::chrono::seconds(1), [&] { order.push_back(2); });
    });
    scheduler.cancel(dropped);
    scheduler.advance(std::chrono::seconds(14));
    EXPECT_EQ(order, (std::vector{1, 2}));
    // Brings the clock to exactly 15 s: a task runs when its time is reached, not only once it has
    // passed.
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(order, (std::vector{1, 2, 15}));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(ThreadScheduler, FiresAfterItsDelay) {
    ThreadScheduler scheduler;
    std::latch fired(1);
    const auto start = std::chrono::steady_clock::now();
    scheduler.schedule(std::chrono::milliseconds(30), [&] { fired.count_down(); });
    test::await(fired, "the timer to fire");
    // The start is taken before scheduling, so the full delay lies inside the measured span. Only
    // the lower bound is checked, as a busy machine may fire the timer late.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}
