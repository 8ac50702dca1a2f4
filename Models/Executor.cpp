// SPDX-License-Identifier: GPL-3.0-or-later
#include "Executor.h"

#include <algorithm>

namespace quillory {

// Two first-in, first-out job queues: ManualExecutor runs jobs on the thread that asks for them,
// WorkerPool on threads it owns. Both take a job out under the lock and run it after letting go,
// so a job can post more work without deadlock.
void ManualExecutor::post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
}

bool ManualExecutor::runOne() {
    std::function<void()> job;
    {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) {
            return false;
        }
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    job();
    return true;
}

std::size_t ManualExecutor::runAll() {
    std::size_t count = 0;
    while (runOne()) {
        ++count;
    }
    return count;
}

std::size_t ManualExecutor::pendingCount() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

WorkerPool::WorkerPool(unsigned threadCount) {
    // hardware_concurrency() may report 0, and a pool without threads would never run a job.
    threadCount = std::max(1u, threadCount);
    threads_.reserve(threadCount);
    for (unsigned i = 0; i < threadCount; ++i) {
        threads_.emplace_back([this] { workerLoop(); });
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock: otherwise a worker that has just tested the condition but isn't
        // asleep yet could miss the wake-up, and join() would wait forever.
        stopping_ = true;
    }
    available_.notify_all();
    for (auto& thread : threads_) {
        thread.join();
    }
}

void WorkerPool::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    available_.notify_one();
}

void WorkerPool::workerLoop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            available_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // An empty queue after the wait means the pool is stopping; while jobs remain, they
            // are still run first.
            if (jobs_.empty()) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

WorkerPool& WorkerPool::shared() {
    // Every engine permit (cut-out 2, images 4, video 1, PDF 2, text 3) can be held at once, plus unbounded
    // beautify work, so the pool is at least as large as the sum of the bounded permits.
    static WorkerPool pool(std::max(12u, std::thread::hardware_concurrency()));
    return pool;
}

} // namespace quillory
