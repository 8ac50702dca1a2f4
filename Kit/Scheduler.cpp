// SPDX-License-Identifier: GPL-3.0-or-later
#include "Scheduler.h"

#include "JobFailureReport.h"

namespace quillory {
namespace {

// Takes the task out of the map; the caller destroys it once its lock is released.
template <class Map> std::function<void()> takeTask(Map& tasks, Scheduler::TaskID id) {
    // The map is ordered by due time, not by id, so finding an id means walking it.
    for (auto it = tasks.begin(); it != tasks.end(); ++it) {
        if (it->second.first == id) {
            std::function<void()> task = std::move(it->second.second);
            tasks.erase(it);
            return task;
        }
    }
    // An id that has already run or been cancelled yields an empty function, which makes a
    // repeated cancel harmless.
    return {};
}

} // namespace

Scheduler::TaskID ManualScheduler::schedule(Clock::duration delay, std::function<void()> task) {
    std::lock_guard lock(mutex_);
    const TaskID id = nextID_++;
    tasks_.emplace(now_ + delay, std::make_pair(id, std::move(task)));
    return id;
}

void ManualScheduler::cancel(TaskID id) {
    // Declared outside the locked block, so the closure dies after the unlock: a TimerHandle in it
    // would lock this non-recursive mutex again.
    std::function<void()> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped = takeTask(tasks_, id);
    }
}

Scheduler::Clock::time_point ManualScheduler::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualScheduler::advance(Clock::duration by) {
    Clock::time_point target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + by;
    }
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            auto first = tasks_.begin();
            // The map is read afresh each round, so tasks added by a running task count too.
            // Advancing 10 from 0, a task due at 3 that schedules another with delay 4 gets it run
            // at 7 in this call; with delay 8 it is due at 11 and stays pending.
            if (first == tasks_.end() || first->first > target) {
                now_ = target;
                return;
            }
            // The clock stands at the task's own due time while it runs, so delays it schedules
            // count from there, not from the target.
            now_ = first->first;
            task = std::move(first->second.second);
            tasks_.erase(first);
        }
        task();
    }
}

std::size_t ManualScheduler::pendingCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

// thread_ is the last member declared, so the mutex, the condition and the map exist before loop()
// uses them.
ThreadScheduler::ThreadScheduler() : thread_([this] { loop(); }) {}

ThreadScheduler::~ThreadScheduler() {
    shutdown();
}

void ThreadScheduler::shutdown() {
    std::multimap<Clock::time_point, std::pair<TaskID, std::function<void()>>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(tasks_);
    }
    changed_.notify_all();
    dropped.clear();
    // Concurrent callers queue here; whoever comes second finds the thread no longer joinable.
    std::lock_guard once(joinMutex_);
    if (thread_.joinable()) {
        thread_.join();
    }
}

Scheduler::TaskID ThreadScheduler::schedule(Clock::duration delay, std::function<void()> task) {
    TaskID id;
    {
        std::lock_guard lock(mutex_);
        id = nextID_++;
        if (!stopping_) {
            tasks_.emplace(Clock::now() + delay, std::make_pair(id, std::move(task)));
        }
    }
    // The new task may be due before the one loop() is waiting for, so the wait has to be worked
    // out again.
    changed_.notify_all();
    return id; // after shutdown `task` is dropped here
}

void ThreadScheduler::cancel(TaskID id) {
    std::function<void()> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped = takeTask(tasks_, id);
    }
}

void ThreadScheduler::loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (tasks_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const auto due = tasks_.begin()->first;
        if (Clock::now() < due) {
            // Whether woken by time, by a notification or spuriously, the loop rechecks stopping_
            // and the earliest task. That is why cancel() needs no notification.
            changed_.wait_until(lock, due);
            continue;
        }
        std::function<void()> task = std::move(tasks_.begin()->second.second);
        tasks_.erase(tasks_.begin());
        lock.unlock();
        runReportingFailure(task, "timer thread");
        task = nullptr; // destroyed before the lock is taken again
        lock.lock();
    }
}

ThreadScheduler& ThreadScheduler::shared() {
    static ThreadScheduler* const scheduler = new ThreadScheduler();
    return *scheduler;
}

} // namespace quillory
