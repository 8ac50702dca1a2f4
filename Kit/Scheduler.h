// SPDX-License-Identifier: GPL-3.0-or-later
// Timers on the monotonic clock. The application's timers run on the main thread (MainThreadScheduler, on
// QTimer); engine-side timers (deadlines) run on one timer thread; tests advance a manual clock, so no test
// sleeps through a real delay.
//
// Every scheduler destroys a task's closure with no lock of its own held: a closure may own a TimerHandle,
// whose destructor cancels through the same scheduler.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace quillory {

class Scheduler {
public:
    using Clock = std::chrono::steady_clock;
    using TaskID = std::uint64_t;

    virtual ~Scheduler() = default;
    // Runs `task` once, `delay` from now (not on the caller's thread, never inline).
    virtual TaskID schedule(Clock::duration delay, std::function<void()> task) = 0;
    // Drops a task that has not started; a task that already ran or is running is unaffected.
    virtual void cancel(TaskID id) = 0;
    [[nodiscard]] virtual Clock::time_point now() const = 0;
};

// Owns one scheduled task: destroying or reassigning the handle cancels the task if it has not started yet.
// A timer slot of a main-thread object is a TimerHandle member; assigning a new timer replaces the old one.
class TimerHandle {
public:
    TimerHandle() = default;
    TimerHandle(Scheduler& scheduler, Scheduler::TaskID id) : scheduler_(&scheduler), id_(id) {}
    ~TimerHandle() { cancel(); }
    TimerHandle(TimerHandle&& other) noexcept : scheduler_(other.scheduler_), id_(other.id_) {
        other.scheduler_ = nullptr;
    }
    TimerHandle& operator=(TimerHandle&& other) noexcept {
        if (this != &other) {
            cancel();
            scheduler_ = other.scheduler_;
            id_ = other.id_;
            other.scheduler_ = nullptr;
        }
        return *this;
    }
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;

    // Drops the task unless it already ran or is running; the handle is empty afterwards.
    void cancel() {
        if (scheduler_ != nullptr) {
            scheduler_->cancel(id_);
            scheduler_ = nullptr;
        }
    }
    // Forgets the task without cancelling it (for a task that has just run).
    void release() { scheduler_ = nullptr; }
    [[nodiscard]] bool isEmpty() const { return scheduler_ == nullptr; }

private:
    Scheduler* scheduler_ = nullptr;
    Scheduler::TaskID id_ = 0;
};

// Schedules `task` and hands back the handle that owns it.
[[nodiscard]] inline TimerHandle scheduleOwned(Scheduler& scheduler, Scheduler::Clock::duration delay,
                                               std::function<void()> task) {
    const Scheduler::TaskID id = scheduler.schedule(delay, std::move(task));
    return TimerHandle(scheduler, id);
}

// A clock that only moves when a test says so.
class ManualScheduler final : public Scheduler {
public:
    TaskID schedule(Clock::duration delay, std::function<void()> task) override;
    void cancel(TaskID id) override;
    [[nodiscard]] Clock::time_point now() const override;

    // Moves the clock forward, running every task that falls due, in due order, outside the lock.
    void advance(Clock::duration by);
    [[nodiscard]] std::size_t pendingCount() const;

private:
    mutable std::mutex mutex_;
    Clock::time_point now_{};
    TaskID nextID_ = 1;
    std::multimap<Clock::time_point, std::pair<TaskID, std::function<void()>>> tasks_;
};

// One timer thread for engine-side needs; tasks run on it and must be short (they post real work elsewhere).
class ThreadScheduler final : public Scheduler {
public:
    ThreadScheduler();
    ~ThreadScheduler() override; // shutdown()
    ThreadScheduler(const ThreadScheduler&) = delete;
    ThreadScheduler& operator=(const ThreadScheduler&) = delete;

    TaskID schedule(Clock::duration delay, std::function<void()> task) override;
    void cancel(TaskID id) override;
    [[nodiscard]] Clock::time_point now() const override { return Clock::now(); }

    // Drops pending tasks, waits for a running one and joins the thread; tasks scheduled afterwards are
    // dropped. Idempotent.
    void shutdown();

    // Created on first use and never destroyed; shut down by finishProcess().
    static ThreadScheduler& shared();

private:
    void loop();

    std::mutex mutex_;
    std::mutex joinMutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    TaskID nextID_ = 1;
    std::multimap<Clock::time_point, std::pair<TaskID, std::function<void()>>> tasks_;
    std::thread thread_;
};

} // namespace quillory
