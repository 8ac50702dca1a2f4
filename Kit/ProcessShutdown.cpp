// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessShutdown.h"

#include "Executor.h"
#include "Scheduler.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace quillory {

bool shutdownSharedWork(std::chrono::milliseconds timeLimit) {
    // Timers first: a timer that fires now would only queue work the pool is about to cancel.
    ThreadScheduler::shared().shutdown();
    return ThreadPool::shared().shutdown(timeLimit);
}

int finishProcess(int status, std::chrono::milliseconds timeLimit) {
    if (shutdownSharedWork(timeLimit)) {
        return status;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::quick_exit(status);
}

} // namespace quillory
