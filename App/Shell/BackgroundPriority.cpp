// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackgroundPriority.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quillory::shell {
namespace {

// The I/O priority interface of the Linux block layer (linux/ioprio.h); "who" 0 is the calling thread.
constexpr int kIoprioWhoProcess = 1;
// The class sits above the 13 bits that hold the level within it, so the idle class with level 0
// is 3 << 13 = 24576.
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassIdle = 3;

// Gives -1 when the call fails; the constructor then leaves the disk priority alone, as it would
// have no value to put back.
int ioPriority() {
    return static_cast<int>(::syscall(SYS_ioprio_get, kIoprioWhoProcess, 0));
}

bool setIoPriority(int value) {
    return ::syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, value) == 0;
}

} // namespace

BackgroundPriorityScope::BackgroundPriorityScope() {
    previousIoPriority_ = ioPriority();
    if (previousIoPriority_ >= 0) {
        ioLowered_ = setIoPriority(kIoprioClassIdle << kIoprioClassShift);
    }
    previousPolicy_ = ::sched_getscheduler(0);
    // Only a thread on the default policy is moved to batch; one already on another policy keeps
    // it. The zeroed parameters matter: both policies accept only static priority 0.
    if (previousPolicy_ == SCHED_OTHER) {
        const sched_param parameters{};
        schedulingLowered_ = ::sched_setscheduler(0, SCHED_BATCH, &parameters) == 0;
    }
}

BackgroundPriorityScope::~BackgroundPriorityScope() {
    // Undoes only the changes that succeeded, so a refused one is not "restored".
    if (schedulingLowered_) {
        const sched_param parameters{};
        ::sched_setscheduler(0, previousPolicy_, &parameters);
    }
    if (ioLowered_) {
        setIoPriority(previousIoPriority_);
    }
}

void postAtBackgroundPriority(Executor& executor, std::function<void()> job) {
    executor.post([job = std::move(job)] {
        // Declared before the call so that its destructor restores the thread after job() returns,
        // or as an exception unwinds.
        const BackgroundPriorityScope scope;
        job();
    });
}

} // namespace quillory::shell
