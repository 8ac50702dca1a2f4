// SPDX-License-Identifier: GPL-3.0-or-later
// The application's timers: tasks run on the main thread from its event loop, on QTimer's monotonic clock
// without coarse rounding, so a timer slot of a main-thread object (a TimerHandle member) needs no lock.
//
// Main thread only: schedule, cancel and destruction happen on the thread that created the scheduler (a
// call from another thread stops the program with a message instead of racing). Engine-side code that needs
// a timer off the main thread uses ThreadScheduler.
#pragma once

#include "Scheduler.h"

#include <map>
#include <memory>

class QThread;

namespace quillory {

class MainThreadScheduler final : public Scheduler {
public:
    MainThreadScheduler();
    // Drops every pending task.
    ~MainThreadScheduler() override;
    MainThreadScheduler(const MainThreadScheduler&) = delete;
    MainThreadScheduler& operator=(const MainThreadScheduler&) = delete;

    TaskID schedule(Clock::duration delay, std::function<void()> task) override;
    void cancel(TaskID id) override;
    [[nodiscard]] Clock::time_point now() const override { return Clock::now(); }

    [[nodiscard]] std::size_t pendingCount() const;

private:
    class Receiver;
    struct Entry {
        int timerID = 0; // Qt's id of the running timer
        std::function<void()> task;
    };
    void fire(int timerID);
    void requireOwnThread(const char* operation) const;

    QThread* thread_;
    std::unique_ptr<Receiver> receiver_;
    TaskID nextID_ = 1;
    std::map<TaskID, Entry> entries_;
    std::map<int, TaskID> byTimer_;
};

} // namespace quillory
