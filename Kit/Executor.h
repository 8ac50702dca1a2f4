// SPDX-License-Identifier: GPL-3.0-or-later
// Where work and completions run: the Qt main thread (posted through the event loop), a thread pool, a
// serial queue on top of another executor, or a manual queue that tests drain by hand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace quillory {

class Executor {
public:
    virtual ~Executor() = default;
    // Queues `job`; never runs it inline.
    virtual void post(std::function<void()> job) = 0;
    // Stopped when the executor shuts down. Work started through the kit (runGated, runDetachedCancellable)
    // follows it: queued bodies are then completed as cancelled without running. Never stops by default.
    [[nodiscard]] virtual std::stop_token stopToken() const { return {}; }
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

// A fixed set of threads for blocking engine work. Concurrency is bounded by the engines'
// semaphores, not by the pool; the pool only needs enough threads that those bounds are reachable.
//
// A job that throws is caught, reported on the standard error and counted; its thread goes on. Waiting for
// an outcome (awaitOutcome) on a pool thread is forbidden: with every pool thread waiting, nothing is left
// to produce the outcomes.
class ThreadPool final : public Executor {
public:
    explicit ThreadPool(unsigned threadCount);
    // Shuts down (see shutdown) with a generous time limit unless that happened already.
    ~ThreadPool() override;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues `job`. Once shutdown() has returned, the pool is closed: a job posted then is destroyed on the
    // posting thread without running (and counted as dropped); the process is ending and nothing is left to
    // receive its result.
    void post(std::function<void()> job) override;
    [[nodiscard]] std::stop_token stopToken() const override;

    // Ends the pool in a bounded time:
    //  1. stops stopToken(): queued semaphore waiters leave their queues, running bodies see the request at
    //     their next check, and kit jobs that have not started complete as cancelled without their bodies;
    //  2. runs what is queued (on the pool's threads and on the calling thread) until the queue is empty and
    //     every pool thread has left, or `timeLimit` has passed;
    //  3. joins the pool's threads, or detaches those still inside a body when the time is up.
    // Returns true when every pool thread ended. False means some thread is still running code: the caller
    // must not let the process destroy its static objects under it (see finishProcess()). Later calls return
    // the first answer at once.
    bool shutdown(std::chrono::milliseconds timeLimit);

    // Jobs that threw, and jobs dropped because they were posted after shutdown.
    [[nodiscard]] std::size_t failedJobCount() const;
    [[nodiscard]] std::size_t droppedJobCount() const;

    // The process-wide pool the engines run on. Created on first use and never destroyed: it is shut down
    // explicitly (finishProcess), so nothing depends on the order in which static objects go away.
    static ThreadPool& shared();

    // Whether the calling thread belongs to some thread pool.
    [[nodiscard]] static bool isPoolThread();

private:
    struct State;
    static void runThread(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::vector<std::thread> threads_;
    std::mutex shutdownMutex_;
};

// Runs jobs one at a time, in the order posted, on another executor; for an actor's state and file work
// that must not overtake each other. Shares the underlying executor's stop token.
class SerialExecutor final : public Executor {
public:
    explicit SerialExecutor(Executor& target);
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    void post(std::function<void()> job) override;
    [[nodiscard]] std::stop_token stopToken() const override { return target_.stopToken(); }

private:
    struct Queue;
    static void drain(const std::shared_ptr<Queue>& queue);

    Executor& target_;
    std::shared_ptr<Queue> queue_;
};

} // namespace quillory
