// SPDX-License-Identifier: GPL-3.0-or-later
// Posts jobs to the Qt main thread through its event loop. The app state and everything that touches it run
// there; engines hand their results to it instead of touching the app state from a pool thread.
//
// The executor owns the object that receives its jobs, so the receiver can't vanish under a thread that is
// posting. close() (on the main thread, at the latest by the destructor) ends it: jobs already posted but
// not yet run are destroyed on the main thread, and a job posted afterwards is destroyed on the posting
// thread without running and post() reports false. Every job is thus either run exactly once or discarded
// exactly once, never both and never lost in between.
#pragma once

#include "Executor.h"

#include <atomic>
#include <mutex>

class QObject;

namespace quillory {

class MainThreadExecutor final : public Executor {
public:
    // Jobs run on the thread that creates the executor (the main thread).
    MainThreadExecutor();
    // Jobs run on `context`'s thread. The context is not kept: the executor's own receiver lives on.
    explicit MainThreadExecutor(QObject* context);
    ~MainThreadExecutor() override;
    MainThreadExecutor(const MainThreadExecutor&) = delete;
    MainThreadExecutor& operator=(const MainThreadExecutor&) = delete;

    void post(std::function<void()> job) override;
    // False when the executor was closed: the job was destroyed without running.
    bool tryPost(std::function<void()> job);

    // On the receiver's thread. Idempotent.
    void close();
    // Jobs discarded because they came after close() or had not run by then.
    [[nodiscard]] std::size_t discardedCount() const { return discarded_.load(); }

private:
    class Receiver;

    mutable std::mutex mutex_;
    Receiver* receiver_ = nullptr; // owned; deleted by close()
    bool closed_ = false;
    std::atomic<std::size_t> discarded_{0};
};

} // namespace quillory
