// SPDX-License-Identifier: GPL-3.0-or-later
#include "AsyncSemaphore.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace quillory {

struct AsyncSemaphore::Waiter {
    std::uint64_t id;
    Executor* runOn;
    Grant grant;
    // Destroyed outside the semaphore's lock: its destructor waits for a running callback, which takes the lock.
    std::optional<std::stop_callback<std::function<void()>>> onStop;
};

AsyncSemaphore::AsyncSemaphore(int permits) : value_(permits) {
    if (permits < 0) {
        std::fputs("AsyncSemaphore: negative permit count\n", stderr);
        std::abort();
    }
}

AsyncSemaphore::~AsyncSemaphore() {
    std::deque<std::unique_ptr<Waiter>> remaining;
    {
        std::lock_guard lock(mutex_);
        remaining.swap(waiters_);
    }
    // Every waiter still gets its one answer: no permit. Their stop callbacks are unregistered first (a
    // callback running right now finds the queue empty), so none of them touches this object afterwards.
    for (auto& waiter : remaining) {
        waiter->onStop.reset();
        waiter->runOn->post([grant = std::move(waiter->grant)] { grant(false); });
    }
}

void AsyncSemaphore::acquire(std::stop_token token, Executor& runOn, Grant grant) {
    if (token.stop_requested()) {
        runOn.post([grant = std::move(grant)] { grant(false); });
        return;
    }
    auto waiter = std::make_unique<Waiter>();
    waiter->runOn = &runOn;
    {
        std::lock_guard lock(mutex_);
        if (value_ > 0) {
            --value_;
            runOn.post([grant = std::move(grant)] { grant(true); });
            return;
        }
        waiter->id = nextID_++;
    }
    const std::uint64_t id = waiter->id;
    waiter->grant = std::move(grant);
    // Registered before the waiter is queued: if stop arrives in between, the check below sees it.
    waiter->onStop.emplace(token, std::function<void()>([this, id] { cancelWaiter(id); }));
    std::unique_ptr<Waiter> refused;
    {
        std::lock_guard lock(mutex_);
        if (token.stop_requested()) {
            refused = std::move(waiter);
        } else if (value_ > 0) {
            // A permit came back while the waiter was being prepared.
            --value_;
            Executor* executor = waiter->runOn;
            executor->post([grant = std::move(waiter->grant)] { grant(true); });
        } else {
            waiters_.push_back(std::move(waiter));
        }
    }
    if (refused) {
        refused->runOn->post([grant = std::move(refused->grant)] { grant(false); });
    }
}

void AsyncSemaphore::release() {
    std::unique_ptr<Waiter> next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            ++value_;
            return;
        }
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    next->runOn->post([grant = std::move(next->grant)] { grant(true); });
    // `next` (with its stop callback) is destroyed here, outside the lock.
}

void AsyncSemaphore::cancelWaiter(std::uint64_t id) {
    std::unique_ptr<Waiter> cancelled;
    {
        std::lock_guard lock(mutex_);
        for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
            if ((*it)->id == id) {
                cancelled = std::move(*it);
                waiters_.erase(it);
                break;
            }
        }
    }
    if (cancelled) {
        // The waiter (and the stop callback now running) is released by the posted job, after this returns.
        Executor* executor = cancelled->runOn;
        std::shared_ptr<Waiter> owned(std::move(cancelled));
        executor->post([owned] { owned->grant(false); });
    }
}

int AsyncSemaphore::waitingCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(waiters_.size());
}

int AsyncSemaphore::availablePermits() const {
    std::lock_guard lock(mutex_);
    return value_;
}

} // namespace quillory
