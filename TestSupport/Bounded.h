// SPDX-License-Identifier: GPL-3.0-or-later
// Waiting in tests, always with a limit: a fault shows as a failed expectation, never as a hung test run.
// The limits are generous, because machines are shared and slow; passing never depends on them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quillory::test {

inline constexpr std::chrono::seconds kGenerousLimit{60};

// Counts events from any thread; waits until a number of them has happened.
class EventCounter {
public:
    void add() {
        // Notified under the lock: a waiter that sees the count may destroy the counter right away.
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    [[nodiscard]] bool waitFor(std::size_t count, std::chrono::milliseconds limit = kGenerousLimit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return count_ >= count; });
    }
    [[nodiscard]] std::size_t count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t count_ = 0;
};

// Polls `condition` until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = kGenerousLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs `operation` on a thread of its own and reports whether it returned within `limit`. A deadlocked
// operation is left behind (its thread detached), so the test can fail instead of hanging; whatever it
// uses must then stay alive, which is why `operation` owns what it touches.
inline bool returnsWithin(std::function<void()> operation, std::chrono::milliseconds limit = kGenerousLimit) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, operation = std::move(operation)] {
        operation();
        {
            std::lock_guard lock(shared->mutex);
            shared->finished = true;
        }
        shared->done.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    return shared->done.wait_for(lock, limit, [&] { return shared->finished; });
}

} // namespace quillory::test
