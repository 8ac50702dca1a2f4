// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainThreadExecutor.h"

#include "JobFailureReport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace quillory {
namespace {

const QEvent::Type kJobEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// A job travelling through the event queue. If the event is destroyed without being delivered (its receiver
// went first), the job is discarded and counted.
class JobEvent final : public QEvent {
public:
    JobEvent(std::function<void()> job, std::atomic<std::size_t>& discarded)
        : QEvent(kJobEvent), job_(std::move(job)), discarded_(&discarded) {
        // Qt's event queue orders the hand-over with locks that race detectors can't see; this makes the
        // order explicit to them and costs nothing.
        published_.store(true, std::memory_order_release);
    }
    ~JobEvent() override {
        (void)published_.load(std::memory_order_acquire);
        if (job_) {
            ++*discarded_;
        }
    }
    void run() {
        (void)published_.load(std::memory_order_acquire);
        std::function<void()> job = std::move(job_);
        job_ = nullptr;
        runReportingFailure(job, "main thread");
    }

private:
    std::function<void()> job_;
    std::atomic<std::size_t>* discarded_;
    std::atomic<bool> published_{false};
};

} // namespace

class MainThreadExecutor::Receiver final : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == kJobEvent) {
            static_cast<JobEvent*>(event)->run();
            return true;
        }
        return QObject::event(event);
    }
};

MainThreadExecutor::MainThreadExecutor() : receiver_(new Receiver) {}

MainThreadExecutor::MainThreadExecutor(QObject* context) : receiver_(new Receiver) {
    if (context != nullptr && context->thread() != receiver_->thread()) {
        receiver_->moveToThread(context->thread());
    }
}

MainThreadExecutor::~MainThreadExecutor() {
    close();
}

void MainThreadExecutor::post(std::function<void()> job) {
    (void)tryPost(std::move(job));
}

bool MainThreadExecutor::tryPost(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (!closed_) {
            // postEvent only queues; nothing runs under this lock. The receiver can't be deleted meanwhile:
            // close() takes the same lock first.
            QCoreApplication::postEvent(receiver_, new JobEvent(std::move(job), discarded_));
            return true;
        }
    }
    ++discarded_;
    return false; // `job` is destroyed here, on the posting thread, outside the lock
}

void MainThreadExecutor::close() {
    Receiver* receiver = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        closed_ = true;
        receiver = receiver_;
        receiver_ = nullptr;
    }
    if (receiver->thread() != QThread::currentThread()) {
        std::fputs("MainThreadExecutor closed off its own thread\n", stderr);
        std::abort();
    }
    // Deleting the receiver removes the events still queued for it; their jobs are discarded here.
    delete receiver;
}

} // namespace quillory
