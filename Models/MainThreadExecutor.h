// SPDX-License-Identifier: GPL-3.0-or-later
// Posts jobs to the Qt main thread through its event loop. The application model and everything that touches
// it run there; engines hand their results to it instead of touching the model from a worker.
#pragma once

#include "Executor.h"

#include <QObject>
#include <QPointer>

namespace quillory {

class MainThreadExecutor final : public Executor {
public:
    // `context` lives on the main thread (typically the application object); jobs posted after it is gone
    // are dropped.
    explicit MainThreadExecutor(QObject* context);
    void post(std::function<void()> job) override;

private:
    QPointer<QObject> context_;
};

} // namespace quillory
