// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeadlessDesktop.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace quillory::island::e2e {

// Blocks until the program ends. The result is empty when it cannot start, outlasts limitMs,
// crashes or exits non-zero; a program that succeeds without printing gives an empty string, so
// callers test the optional and not the text.
std::optional<QString> runToEnd(const QString& program, const QStringList& arguments, int limitMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        // kill() only sends the signal; this second, bounded wait collects the process before the
        // QProcess is destroyed.
        process.waitForFinished(5'000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Failures are recorded in unavailable_ instead of thrown. Both early returns leave started_ false
// and pointer_ null, so move() then returns false and the destructor runs no stop script.
HeadlessSession::HeadlessSession(const QString& scripts, const QStringList& programs,
                                 const QStringList& startArguments, const QString& log)
    : scripts_(scripts) {
    for (const QString& program : programs) {
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            unavailable_ = program.toStdString() + " is not installed (scripts/deps installs it)";
            return;
        }
    }
    // Generous: a parallel test run starves a session that renders in software.
    if (!runToEnd(scripts_ + QStringLiteral("/start"), QStringList{workdir()} + startArguments, 300'000)) {
        QFile file(workdir() + QLatin1Char('/') + log);
        const QString tail = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).right(600)
                                                            : QStringLiteral("(no log)");
        unavailable_ = "the session cannot start here: " + tail.toStdString();
        // The destructor skips the stop script while started_ is false, so whatever a failed start
        // left running is ended here.
        runToEnd(scripts_ + QStringLiteral("/stop"), {workdir()});
        return;
    }
    started_ = true;
    pointer_ = std::make_unique<PointerDriver>(launcher(), scripts_ + QStringLiteral("/pointer"),
                                               workdir() + QStringLiteral("/pointer.fifo"));
    // The driver's first batch: it is connected and reading before any test moves the pointer.
    if (!pointer_->move({QStringLiteral("sleep 10")})) {
        // No return here: the session runs, so the destructor will restore TMPDIR, and for that
        // the old value must be recorded below first.
        unavailable_ = "the session's pointer driver does not answer";
    }
    if (const char* previous = std::getenv("TMPDIR")) {
        previousTemp_ = previous;
    }
    std::filesystem::create_directories(folder_.path() / "tmp");
    ::setenv("TMPDIR", (folder_.path() / "tmp").c_str(), 1);
}

HeadlessSession::~HeadlessSession() {
    // The driver's destructor still sends a last "up", so it has to go before the session is
    // stopped.
    pointer_.reset();
    if (started_) {
        runToEnd(scripts_ + QStringLiteral("/stop"), {workdir()});
        if (previousTemp_) {
            ::setenv("TMPDIR", previousTemp_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
}

QString HeadlessSession::workdir() const {
    return QString::fromStdString(folder_.path().string());
}

std::optional<QString> HeadlessSession::evalOutput(const QString& expression) const {
    return runToEnd(scripts_ + QStringLiteral("/eval"), {workdir(), expression}, 60'000);
}

bool HeadlessSession::move(const QStringList& commands) {
    return pointer_ && pointer_->move(commands);
}

// The FIFO is made before the driver starts, since the driver gets its path as an argument. The
// launcher is a command prefix and must not be empty: its first element is the program, the rest
// precede python3.
PointerDriver::PointerDriver(const QStringList& launcher, const QString& script, const QString& fifo)
    : fifo_(fifo) {
    ::mkfifo(fifo_.toLocal8Bit().constData(), 0600);
    program_ = std::make_unique<Program>(launcher.first(),
                                         launcher.mid(1) + QStringList{QStringLiteral("/usr/bin/python3"), script, fifo_},
                                         QProcessEnvironment::systemEnvironment());
}

PointerDriver::~PointerDriver() {
    move({QStringLiteral("up")}); // let go of a button a failed test may have left pressed
}

// Counts over the driver's whole output so far, so a caller compares two readings to see the
// progress of one batch.
qsizetype PointerDriver::played() const {
    // Its first line says what it drives; then one "ok" line per command.
    return std::count_if(program_->lines().begin(), program_->lines().end(),
                         [](const QString& line) { return line.startsWith(QLatin1String("ok ")); });
}

// Returns true only once the driver has acknowledged the whole batch: with 5 "ok" lines before and
// 3 commands, it waits for the count to reach 8.
bool PointerDriver::move(const QStringList& commands) {
    // Read before writing, or a quick answer would be counted as old and the wait below would run
    // out.
    const qsizetype before = played();
    QElapsedTimer clock;
    clock.start();
    // O_NONBLOCK makes the open fail while the FIFO has no reader, where a blocking open would
    // hang past the limit.
    int fd = -1;
    // Wait (bounded) for the driver to have opened the FIFO; it keeps it open from then on.
    while ((fd = ::open(fifo_.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK)) < 0) {
        if (clock.elapsed() > 120'000 || !program_->isRunning()) {
            return false;
        }
        program_->poll(20);
    }
    const QByteArray text = commands.join(QLatin1Char('\n')).toUtf8() + '\n';
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    if (!written) {
        return false;
    }
    while (played() - before < commands.size()) {
        // The clock is not restarted: opening and playing share the 120 seconds, and a driver that
        // exits ends the wait early.
        if (clock.elapsed() > 120'000 || !program_->isRunning()) {
            return false;
        }
        program_->poll(20);
    }
    return true;
}

} // namespace quillory::island::e2e
