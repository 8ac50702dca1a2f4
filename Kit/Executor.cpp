// SPDX-License-Identifier: GPL-3.0-or-later
#include "Executor.h"

#include "JobFailureReport.h"

#include <algorithm>
#include <atomic>

namespace quillory {
namespace {

thread_local bool tIsPoolThread = false;

// Long enough for any body that checks its token; a pool destroyed with a body that does not is a bug of its
// owner, and its threads are then left to end on their own (they share the pool's state).
constexpr std::chrono::seconds kDestructionTimeLimit{30};

} // namespace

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

struct ThreadPool::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    std::stop_source stop;
    bool stopping = false; // the threads leave once the queue is empty
    bool closed = false;   // shutdown has returned; posts are dropped
    bool joined = false;   // what shutdown answered
    unsigned liveThreads = 0;
    std::atomic<std::size_t> failedJobs{0};
    std::atomic<std::size_t> droppedJobs{0};

    void run(std::function<void()>& job) {
        if (!runReportingFailure(job, "thread pool")) {
            ++failedJobs;
        }
        job = nullptr; // its captures go now, with no lock held
    }
};

ThreadPool::ThreadPool(unsigned threadCount) : state_(std::make_shared<State>()) {
    threadCount = std::max(1u, threadCount);
    state_->liveThreads = threadCount;
    threads_.reserve(threadCount);
    for (unsigned i = 0; i < threadCount; ++i) {
        threads_.emplace_back([state = state_] { runThread(state); });
    }
}

ThreadPool::~ThreadPool() {
    shutdown(kDestructionTimeLimit);
}

void ThreadPool::post(std::function<void()> job) {
    bool stopping = false;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->closed) {
            state_->jobs.push_back(std::move(job));
            job = nullptr;
        }
        stopping = state_->stopping;
    }
    if (job) {
        ++state_->droppedJobs;
        return; // destroyed here, outside the lock
    }
    // Everyone waits on one condition (the pool's threads for jobs, shutdown for the end), so wake them all
    // while stopping; one thread is enough otherwise.
    if (stopping) {
        state_->changed.notify_all();
    } else {
        state_->changed.notify_one();
    }
}

std::stop_token ThreadPool::stopToken() const {
    return state_->stop.get_token();
}

void ThreadPool::runThread(const std::shared_ptr<State>& state) {
    tIsPoolThread = true;
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
        if (state->jobs.empty()) {
            break;
        }
        std::function<void()> job = std::move(state->jobs.front());
        state->jobs.pop_front();
        lock.unlock();
        state->run(job);
        lock.lock();
    }
    --state->liveThreads;
    lock.unlock();
    state->changed.notify_all();
}

bool ThreadPool::shutdown(std::chrono::milliseconds timeLimit) {
    std::lock_guard once(shutdownMutex_);
    State& state = *state_;
    {
        std::lock_guard lock(state.mutex);
        if (state.closed) {
            return state.joined;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    // Outside the lock: the stop callbacks post cancellations to this pool.
    state.stop.request_stop();
    std::unique_lock lock(state.mutex);
    state.stopping = true;
    state.changed.notify_all();
    for (;;) {
        if (!state.jobs.empty()) {
            // Helping matters when every pool thread is stuck in a body: the queue still empties.
            std::function<void()> job = std::move(state.jobs.front());
            state.jobs.pop_front();
            lock.unlock();
            state.run(job);
            lock.lock();
            continue;
        }
        if (state.liveThreads == 0) {
            break;
        }
        if (state.changed.wait_until(lock, deadline) == std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            break;
        }
    }
    state.joined = state.liveThreads == 0;
    state.closed = true;
    std::deque<std::function<void()>> leftovers;
    leftovers.swap(state.jobs);
    state.droppedJobs += leftovers.size();
    const bool joined = state.joined;
    lock.unlock();
    leftovers.clear();
    for (auto& thread : threads_) {
        if (joined) {
            thread.join();
        } else {
            thread.detach(); // it holds the state; it ends when its body returns
        }
    }
    threads_.clear();
    return joined;
}

std::size_t ThreadPool::failedJobCount() const {
    return state_->failedJobs.load();
}

std::size_t ThreadPool::droppedJobCount() const {
    return state_->droppedJobs.load();
}

ThreadPool& ThreadPool::shared() {
    // Every engine permit (cut-out 2, images 4, video 1, PDF 2, text 3) can be held at once, plus unbounded
    // beautify work, so the pool is at least as large as the sum of the bounded permits.
    static ThreadPool* const pool = new ThreadPool(std::max(12u, std::thread::hardware_concurrency()));
    return *pool;
}

bool ThreadPool::isPoolThread() {
    return tIsPoolThread;
}

struct SerialExecutor::Queue {
    explicit Queue(Executor& executor) : target(executor) {}
    Executor& target;
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    bool scheduled = false;
};

SerialExecutor::SerialExecutor(Executor& target) : target_(target), queue_(std::make_shared<Queue>(target)) {}

void SerialExecutor::post(std::function<void()> job) {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->jobs.push_back(std::move(job));
        if (queue_->scheduled) {
            return;
        }
        queue_->scheduled = true;
    }
    target_.post([queue = queue_] { drain(queue); });
}

void SerialExecutor::drain(const std::shared_ptr<Queue>& queue) {
    // One job per turn, then back into the target's queue: a long serial queue never holds a pool thread.
    std::function<void()> job;
    {
        std::lock_guard lock(queue->mutex);
        job = std::move(queue->jobs.front());
        queue->jobs.pop_front();
    }
    runReportingFailure(job, "serial queue");
    job = nullptr;
    {
        std::lock_guard lock(queue->mutex);
        if (queue->jobs.empty()) {
            queue->scheduled = false;
            return;
        }
    }
    queue->target.post([queue] { drain(queue); });
}

} // namespace quillory
