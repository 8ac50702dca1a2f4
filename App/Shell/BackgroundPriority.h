// SPDX-License-Identifier: GPL-3.0-or-later
// Housekeeping that must not compete with the user's work: the staging sweep at start-up walks and deletes
// folders, so it runs with the disk given to it only when nothing else wants it and with the scheduler's
// batch policy, on a thread of the shared pool. Both are set for the job only and restored afterwards, so
// the thread serves the engines at normal priority again.
#pragma once

#include "Executor.h"

#include <functional>

namespace quillory::shell {

// Runs `job` on `executor` at background priority (idle disk class, batch scheduling) for its duration.
void postAtBackgroundPriority(Executor& executor, std::function<void()> job);

// The calling thread's priority while a scope lasts. Settings the system refuses are left as they were.
class BackgroundPriorityScope {
public:
    BackgroundPriorityScope();
    ~BackgroundPriorityScope();
    BackgroundPriorityScope(const BackgroundPriorityScope&) = delete;
    BackgroundPriorityScope& operator=(const BackgroundPriorityScope&) = delete;

private:
    int previousIoPriority_ = -1;
    int previousPolicy_ = -1;
    bool ioLowered_ = false;
    bool schedulingLowered_ = false;
};

} // namespace quillory::shell
