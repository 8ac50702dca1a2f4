// SPDX-License-Identifier: GPL-3.0-or-later
// A session bus of the test's own, for the services that talk D-Bus.
#pragma once

#include "PlatformTestSupport.h"

#include <QDBusConnection>
#include <QProcess>

#include <fstream>

namespace quillory::test {

// A bus daemon of the test's own, without service activation, so no real service (a file manager, the
// desktop shell) can answer.
class PrivateBus {
public:
    // Starts the daemon and reads its address. Each way of failing, from a missing program to no
    // printed address, leaves address_ empty, which is how running() tells.
    PrivateBus() {
        application();
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) {
            return;
        }
        const auto config = folder_ / "bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir="
            << folder_.path().string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        // Without forking, the daemon stays the child that QProcess can kill. It prints its
        // address to standard output, where it is read below.
        daemon_.start("dbus-daemon", {"--nofork", "--nopidfile", "--print-address=1",
                                      "--config-file=" + QString::fromStdString(config.string())});
        if (!daemon_.waitForStarted(10'000)) {
            return;
        }
        // Waits for a whole line, since part of an address would be useless. It gives up after 20
        // rounds of at most a second, or as soon as the daemon exits.
        for (int waited = 0; waited < 20 && !daemon_.canReadLine() && daemon_.state() == QProcess::Running;
             ++waited) {
            daemon_.waitForReadyRead(1'000);
        }
        if (daemon_.canReadLine()) {
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        }
    }
    ~PrivateBus() {
        for (const QString& name : connections_) {
            // Qt holds named connections for the whole process, so each must be dropped by name.
            QDBusConnection::disconnectFromBus(name);
        }
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.kill();
            daemon_.waitForFinished(10'000);
        }
    }
    [[nodiscard]] bool running() const { return !address_.isEmpty(); }
    QDBusConnection connect(const QString& name) {
        connections_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    // Declared before the daemon, so the folder with its socket and configuration outlives the
    // process object.
    TestFolder folder_;
    QProcess daemon_;
    QString address_;
    QStringList connections_;
};

} // namespace quillory::test
