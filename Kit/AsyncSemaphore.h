// SPDX-License-Identifier: GPL-3.0-or-later
// A counting semaphore for queued work: a waiter is a queued callback, not a blocked thread, so five hundred
// dropped files are five hundred queue entries. Permits are handed first in, first out; a cancelled waiter
// leaves the queue without taking a permit.
#pragma once

#include "Executor.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace quillory {

class AsyncSemaphore {
public:
    using Grant = std::function<void(bool granted)>;

    // A negative count is a programming error and stops the program.
    explicit AsyncSemaphore(int permits);
    // Callers still queued are answered with false (no permit), posted to their executors.
    ~AsyncSemaphore();
    AsyncSemaphore(const AsyncSemaphore&) = delete;
    AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

    // Asks for a permit. `grant` is posted to `runOn` with true once the caller holds a permit (and must then
    // call release()), or with false when `token` was or becomes stopped while queued (no permit held).
    // Never blocks and never calls `grant` inline.
    void acquire(std::stop_token token, Executor& runOn, Grant grant);

    // Gives a permit back: to the longest-waiting caller if there is one, else to the free count.
    void release();

    [[nodiscard]] int waitingCount() const;
    [[nodiscard]] int availablePermits() const;

private:
    struct Waiter;
    void cancelWaiter(std::uint64_t id);

    mutable std::mutex mutex_;
    int value_;
    std::uint64_t nextID_ = 1;
    std::deque<std::unique_ptr<Waiter>> waiters_;
};

} // namespace quillory
