// SPDX-License-Identifier: GPL-3.0-or-later
// Where work and completions run: the Qt main thread (posted through the event loop), a pool of worker
// threads, or a manual queue that tests drain by hand.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillory {

class Executor {
public:
    virtual ~Executor() = default;
    // Queues `job`; never runs it inline.
    virtual void post(std::function<void()> job) = 0;
};

// A queue that only runs when told to. Thread-safe to post to.
class ManualExecutor final : public Executor {
public:
    void post(std::function<void()> job) override;
    // Runs queued jobs (including ones they post) until the queue is empty; returns how many ran.
    std::size_t runAll();
    bool runOne();
    [[nodiscard]] std::size_t pendingCount() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
};

// A fixed set of worker threads for blocking engine work. Concurrency is bounded by the engines'
// semaphores, not by the pool; the pool only needs enough threads that those bounds are reachable.
class WorkerPool final : public Executor {
public:
    explicit WorkerPool(unsigned threadCount);
    ~WorkerPool() override; // finishes queued jobs, then joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> job) override;

    // The process-wide pool the engines run on.
    static WorkerPool& shared();

private:
    void workerLoop();

    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace quillory
