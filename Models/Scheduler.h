// SPDX-License-Identifier: GPL-3.0-or-later
// Timers on the monotonic clock. Production runs them on a timer thread; tests advance a manual clock, so no
// test sleeps through a real delay.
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

// One timer thread for the process; tasks run on it and must be short (they post real work elsewhere).
class ThreadScheduler final : public Scheduler {
public:
    ThreadScheduler();
    ~ThreadScheduler() override; // drops pending tasks, joins the thread
    ThreadScheduler(const ThreadScheduler&) = delete;
    ThreadScheduler& operator=(const ThreadScheduler&) = delete;

    TaskID schedule(Clock::duration delay, std::function<void()> task) override;
    void cancel(TaskID id) override;
    [[nodiscard]] Clock::time_point now() const override { return Clock::now(); }

    static ThreadScheduler& shared();

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    TaskID nextID_ = 1;
    std::multimap<Clock::time_point, std::pair<TaskID, std::function<void()>>> tasks_;
    std::thread thread_;
};

} // namespace quillory
