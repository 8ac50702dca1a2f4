// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up shared by the tests that need an X server: they skip without DISPLAY or the tools they drive.
#pragma once

#include "PlatformSelection.h"
#include "PlatformTestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace quillory::test {

// Makes the xcb application; false (with the reason in `skipReason`) when the tests can't run here.
inline bool startX11Application(const QStringList& tools, std::string& skipReason) {
    if (qgetenv("DISPLAY").isEmpty()) {
        skipReason = "no X display";
        return false;
    }
    for (const QString& tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            skipReason = tool.toStdString() + " is not installed";
            return false;
        }
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Without a session bus, libdbus would start one for the X display and leave it running.
    if (qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty()) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    }
    application();
    if (!hasX11Connection()) {
        skipReason = "the application is not on the xcb platform";
        return false;
    }
    return true;
}

// Runs a program to its end while this process keeps handling events (it may be asking us for data);
// its standard output, or none when it failed or ran past the limit.
inline std::optional<QByteArray>
runServingEvents(const QString& program, const QStringList& arguments,
                 std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10'000)) {
        return std::nullopt;
    }
    const bool ended = waitUntil([&] { return process.state() == QProcess::NotRunning; }, nullptr, limit);
    if (!ended) {
        process.kill();
        process.waitForFinished(10'000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

} // namespace quillory::test
