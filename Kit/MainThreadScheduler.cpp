// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainThreadScheduler.h"

#include "JobFailureReport.h"

#include <QObject>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace quillory {

// One object receives every timer of the scheduler: no timer object has to be deleted from inside its own
// signal, and destroying the receiver stops whatever is still running.
class MainThreadScheduler::Receiver final : public QObject {
public:
    explicit Receiver(MainThreadScheduler& owner) : owner_(owner) {}

protected:
    void timerEvent(QTimerEvent* event) override { owner_.fire(event->timerId()); }

private:
    MainThreadScheduler& owner_;
};

MainThreadScheduler::MainThreadScheduler()
    : thread_(QThread::currentThread()), receiver_(std::make_unique<Receiver>(*this)) {}

MainThreadScheduler::~MainThreadScheduler() {
    requireOwnThread("destroyed");
    receiver_.reset();
    // Taken out first: destroying a task may cancel another one through this scheduler.
    std::map<TaskID, Entry> dropped;
    dropped.swap(entries_);
    byTimer_.clear();
    dropped.clear();
}

void MainThreadScheduler::requireOwnThread(const char* operation) const {
    if (QThread::currentThread() != thread_) {
        std::fprintf(stderr, "MainThreadScheduler %s off its own thread\n", operation);
        std::abort();
    }
}

Scheduler::TaskID MainThreadScheduler::schedule(Clock::duration delay, std::function<void()> task) {
    requireOwnThread("used");
    const TaskID id = nextID_++;
    if (!receiver_) {
        return id; // being destroyed: a task scheduled by a dropped task's destructor is dropped too
    }
    using Milliseconds = std::chrono::milliseconds;
    // Rounded up, so a task never runs before its delay has passed; Qt counts in int milliseconds.
    const auto rounded = std::chrono::ceil<Milliseconds>(std::max(delay, Clock::duration::zero()));
    const auto interval = std::min<Milliseconds::rep>(rounded.count(), std::numeric_limits<int>::max());
    const int timerID = receiver_->startTimer(static_cast<int>(interval), Qt::PreciseTimer);
    if (timerID == 0) {
        std::fputs("MainThreadScheduler: no timer could be started\n", stderr);
        std::abort();
    }
    entries_.emplace(id, Entry{timerID, std::move(task)});
    byTimer_.emplace(timerID, id);
    return id;
}

void MainThreadScheduler::cancel(TaskID id) {
    requireOwnThread("used");
    const auto it = entries_.find(id);
    if (it == entries_.end()) {
        return;
    }
    Entry entry = std::move(it->second);
    entries_.erase(it);
    byTimer_.erase(entry.timerID);
    if (receiver_) {
        receiver_->killTimer(entry.timerID);
    }
    // `entry` goes at the end of this call, once the maps are consistent again.
}

void MainThreadScheduler::fire(int timerID) {
    receiver_->killTimer(timerID); // single shot
    const auto byTimer = byTimer_.find(timerID);
    if (byTimer == byTimer_.end()) {
        return;
    }
    const auto it = entries_.find(byTimer->second);
    byTimer_.erase(byTimer);
    if (it == entries_.end()) {
        return;
    }
    std::function<void()> task = std::move(it->second.task);
    entries_.erase(it);
    runReportingFailure(task, "main-thread timer");
}

std::size_t MainThreadScheduler::pendingCount() const {
    return entries_.size();
}

} // namespace quillory
