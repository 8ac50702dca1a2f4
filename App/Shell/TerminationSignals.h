// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM (a session logging out, a service manager) and SIGINT (Ctrl+C in a terminal) end the program
// exactly as "Quit Quillory" does, so a pending preference save is written and the engine worker is ended.
// A signal handler may do almost nothing, so it only writes the signal's number into a pipe; the main
// thread's event loop reads the pipe and quits.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace quillory::shell {

class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; `quit` runs on this object's thread for each signal that arrives. One
    // instance at a time.
    explicit TerminationSignals(std::function<void()> quit, QObject* parent = nullptr);
    // Gives both signals back their default action.
    ~TerminationSignals() override;

private:
    static void handle(int signal);
    void drain();

    std::function<void()> quit_;
    int readEnd_ = -1;
    int writeEnd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace quillory::shell
