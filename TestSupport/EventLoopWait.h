// SPDX-License-Identifier: GPL-3.0-or-later
// Waiting in tests that need the Qt event loop to turn (bus messages, sockets, timers of Qt's), always with a
// limit: a fault shows as a failed expectation, never as a hung test run.
#pragma once

#include "Executor.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>

namespace quillory::test {

// Processes events and runs `main` until `done` holds or `limit` passes; true when it held. The limit only
// guards against a hang: passing tests never come near it.
inline bool waitUntil(const std::function<bool()>& done, ManualExecutor* main = nullptr,
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (main != nullptr) {
            main->runAll();
        }
    }
    return true;
}

} // namespace quillory::test
