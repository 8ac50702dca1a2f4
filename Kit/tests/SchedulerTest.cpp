// SPDX-License-Identifier: GPL-3.0-or-later
// Timers and the main-thread executor. A task's closure may own the handle of another timer (a timer slot of
// an object whose own timer fired): destroying such a closure cancels through the scheduler, which must not
// hold its own lock then. Every case runs with a bound, so a deadlock fails instead of hanging.
#include "Scheduler.h"
#include "Bounded.h"
#include "MainThreadExecutor.h"
#include "MainThreadScheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <vector>

using namespace quillory;
using namespace std::chrono_literals;

namespace {

// The event loop of a test: processes events until `condition` holds or a generous limit passes.
bool processEventsUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + test::kGenerousLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

struct Application {
    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

} // namespace

TEST(Scheduler, AClosureOwningATimerHandleCanBeDroppedWithoutDeadlock) {
    struct Case {
        const char* scheduler;
        const char* how;
    };
    const std::vector<Case> cases{
        {"manual", "cancel"}, {"thread", "cancel"}, {"thread", "run"}, {"thread", "destroy"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scheduler) + " " + c.how);
        auto done = std::make_shared<std::atomic<bool>>(false);
        const bool returned = test::returnsWithin(
            [c, done] {
                // Leaked if the case deadlocks: the stuck thread keeps using it.
                Scheduler* scheduler = std::string(c.scheduler) == "manual"
                                           ? static_cast<Scheduler*>(new ManualScheduler)
                                           : new ThreadScheduler;
                auto owned = std::make_shared<TimerHandle>(scheduleOwned(*scheduler, 1h, [] {}));
                auto ran = std::make_shared<std::atomic<bool>>(false);
                const std::string how = c.how;
                const Scheduler::TaskID outer = scheduler->schedule(how == "run" ? 0ms : 1h, [owned, ran] {
                    (void)owned;
                    ran->store(true);
                });
                owned.reset(); // the closure is now the handle's only owner
                if (how == "cancel") {
                    scheduler->cancel(outer);
                } else if (how == "run") {
                    (void)test::eventually([&] { return ran->load(); });
                    (void)scheduler->schedule(0ms, [] {}); // with the fault, the timer thread is stuck by now
                }
                delete scheduler;
                done->store(true);
            },
            20s);
        EXPECT_TRUE(returned);
        EXPECT_TRUE(done->load());
    }
}

TEST(Scheduler, ATaskMayCancelItselfAndOthers) {
    ManualScheduler scheduler;
    std::vector<int> ran;
    Scheduler::TaskID second = 0;
    Scheduler::TaskID first = 0;
    first = scheduler.schedule(1s, [&] {
        ran.push_back(1);
        scheduler.cancel(first); // already running: no effect
        scheduler.cancel(second);
    });
    second = scheduler.schedule(2s, [&] { ran.push_back(2); });
    scheduler.advance(3s);
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(ThreadScheduler, DropsTasksAfterShutdown) {
    ThreadScheduler scheduler;
    std::atomic<bool> ran{false};
    scheduler.shutdown();
    scheduler.schedule(0ms, [&] { ran = true; });
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(ran.load());
}

TEST(MainThreadScheduler, RunsDueTasksInOrderOnTheMainThreadAndHonoursHandles) {
    Application application;
    MainThreadScheduler scheduler;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    const auto record = [&](int value) {
        return [&, value] {
            order.push_back(value);
            threads.push_back(std::this_thread::get_id());
        };
    };
    // Delays far apart, so the order holds even when the scheduling calls themselves are slowed down.
    const auto start = std::chrono::steady_clock::now();
    scheduler.schedule(600ms, record(600));
    scheduler.schedule(5ms, record(5));
    const Scheduler::TaskID cancelled = scheduler.schedule(100ms, record(100));
    TimerHandle slot = scheduleOwned(scheduler, 150ms, record(150));
    slot = scheduleOwned(scheduler, 300ms, record(300)); // replaces the 150 ms timer
    scheduler.cancel(cancelled);
    // A task that owns a handle of another pending task, and cancels from inside.
    auto owned = std::make_shared<TimerHandle>(scheduleOwned(scheduler, 1h, record(-1)));
    scheduler.schedule(1ms, [owned, &scheduler] {
        auto keep = owned;
        (void)keep;
        scheduler.cancel(12345); // unknown ids are ignored
    });
    owned.reset();

    ASSERT_TRUE(processEventsUntil([&] { return order.size() == 3 && scheduler.pendingCount() == 0; }));
    EXPECT_EQ(order, (std::vector<int>{5, 300, 600}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 600ms);
    for (const auto& thread : threads) {
        EXPECT_EQ(thread, std::this_thread::get_id());
    }
    // The hour-long task went with the closure that owned its handle.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(MainThreadScheduler, DestructionDropsPendingTasks) {
    Application application;
    std::atomic<int> ran{0};
    {
        MainThreadScheduler scheduler;
        auto owned = std::make_shared<TimerHandle>(scheduleOwned(scheduler, 1h, [&] { ++ran; }));
        scheduler.schedule(1h, [owned, &ran] { ++ran; });
        owned.reset();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.load(), 0);
}

TEST(MainThreadExecutor, RunsJobsOnTheEventLoopThread) {
    Application application;
    MainThreadExecutor executor;
    std::thread::id ranOn;
    std::atomic<bool> ran{false};
    std::thread poster([&] {
        executor.post([&] {
            ranOn = std::this_thread::get_id();
            ran = true;
        });
    });
    poster.join();
    ASSERT_TRUE(processEventsUntil([&] { return ran.load(); }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(MainThreadExecutor, ThreadsPostingWhileItClosesEitherRunOrDiscardEachJobOnce) {
    Application application;
    auto executor = std::make_unique<MainThreadExecutor>();
    std::atomic<int> ran{0};
    std::atomic<int> refused{0};
    std::atomic<int> posted{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&] {
            while (!stop.load()) {
                ++posted;
                if (!executor->tryPost([&] { ++ran; })) {
                    ++refused;
                }
            }
        });
    }
    ASSERT_TRUE(processEventsUntil([&] { return ran.load() > 200; }));
    executor->close(); // while the threads go on posting
    ASSERT_TRUE(test::eventually([&] { return refused.load() > 100; }));
    stop = true;
    for (auto& poster : posters) {
        poster.join();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(static_cast<std::size_t>(ran.load()) + executor->discardedCount(),
              static_cast<std::size_t>(posted.load()));
    EXPECT_GE(executor->discardedCount(), static_cast<std::size_t>(refused.load()));
}

TEST(MainThreadExecutor, AThrowingJobDoesNotCrossTheEventLoop) {
    Application application;
    MainThreadExecutor executor;
    std::atomic<bool> after{false};
    executor.post([] { throw std::runtime_error("thrown on the main thread"); });
    executor.post([&] { after = true; });
    EXPECT_TRUE(processEventsUntil([&] { return after.load(); }));
}
