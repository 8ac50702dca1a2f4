// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainThreadExecutor.h"

#include <QMetaObject>

namespace quillory {

// Hands jobs to the event loop of the context's thread as queued calls, even when post is called
// on that thread.
MainThreadExecutor::MainThreadExecutor(QObject* context) : context_(context) {}

void MainThreadExecutor::post(std::function<void()> job) {
    QObject* context = context_.data();
    if (context == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(context, std::move(job), Qt::QueuedConnection);
}

} // namespace quillory
