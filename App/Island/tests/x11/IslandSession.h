// SPDX-License-Identifier: GPL-3.0-or-later
// The island end to end under X, as a user meets it: the harness program (staging, real engines, app state,
// controller) started in a fresh home folder, other programs played by small helpers (a drag source, a drop
// target), the pointer and keyboard driven by xdotool. The harness reports its state line by line; tests
// wait for a state with a generous bound and never assert on elapsed time.
#pragma once

#include "TestFolder.h"

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillory::island::e2e {

// What the harness last reported.
struct IslandReport {
    bool visible = false;
    bool shown = false;
    bool collapsed = false;
    QString style;
    QRect frame;
    unsigned long window = 0;
    std::map<QString, QRect> targets; // drop targets, drag handles ("handle:<card id>") and "close"
    QString expanded = QStringLiteral("none");
    struct Card {
        QString phase;
        QStringList outputs;
    };
    std::map<QString, Card> cards;
    QStringList shelf;
    QString banner;
    bool preview = false;
    bool keyboard = false;    // the island holds the keyboard
    bool draggingOut = false; // a drag of results runs, with Escape taken to cancel it
    QString stagingRoot;
};

// A program of the test, its output read line by line.
class Program {
public:
    Program(const QString& path, const QStringList& arguments, const QProcessEnvironment& environment);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Reads whatever output has arrived (waits at most `ms` for some).
    void poll(int ms = 0);
    [[nodiscard]] const QStringList& lines() const { return lines_; }
    [[nodiscard]] bool saw(const QString& prefix) const;
    [[nodiscard]] bool isRunning() const { return process_.state() != QProcess::NotRunning; }
    // Writes one line to its standard input.
    void tell(const QString& line);

    std::function<void(const QString&)> onLine;

private:
    QProcess process_;
    QByteArray pending_;
    QStringList lines_;
};

class IslandSession {
public:
    static constexpr std::chrono::seconds kUiLimit{30};
    static constexpr std::chrono::seconds kWorkLimit{240};

    // Why the session can't run here (no display, no xdotool), or empty.
    [[nodiscard]] static std::string unavailableReason();

    IslandSession();
    ~IslandSession();

    // A command that runs programs inside another session (e.g. a headless GNOME session's `run WORKDIR`):
    // the harness and the helpers are started through it. Set before start().
    void setLauncher(QStringList launcher) { launcher_ = std::move(launcher); }

    // Starts the harness and waits until it is ready; false when it never got there.
    bool start();

    [[nodiscard]] const IslandReport& report() const { return report_; }
    [[nodiscard]] const test::TestFolder& home() const { return home_; }
    // Turns everything's output over until `done` holds or `limit` passes.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = kUiLimit);
    // Lets `ms` pass while reading output.
    void pause(int ms);

    // Another program of the test (a helper), started in the session's environment and kept until the
    // session ends; null when it never said "ready".
    Program* startHelper(const QString& path, const QStringList& arguments);

    // xdotool with these arguments, to its end.
    bool xdotool(const QStringList& arguments);
    [[nodiscard]] QPoint pointer();
    // Moves the pointer to `target` in `steps` relative steps, as a hand would (drag sources and the drag
    // watcher see motion; a jump would be a warp that no device reports).
    void moveTo(QPoint target, int steps = 12, int stepMs = 25);
    // A command for the harness (see HarnessMain.cpp), such as "drop shelf /path/to/file".
    void command(const QString& line) { harness_->tell(line); }
    // Whether the island's window is mapped and viewable, as the X server says.
    [[nodiscard]] bool islandWindowViewable();

    [[nodiscard]] QPoint centreOf(const QString& target) const;
    [[nodiscard]] bool hasTarget(const QString& target) const { return report_.targets.count(target) != 0; }

private:
    void parse(const QString& line);
    [[nodiscard]] QProcessEnvironment environment() const;

    [[nodiscard]] std::unique_ptr<Program> launch(const QString& path, const QStringList& arguments) const;

    test::TestFolder home_;
    QStringList launcher_;
    std::unique_ptr<Program> harness_;
    std::vector<std::unique_ptr<Program>> helpers_;
    IslandReport report_;
};

// Runs a program to its end (bounded); its standard output, or nothing when it failed.
[[nodiscard]] std::optional<QString> runToEnd(const QString& program, const QStringList& arguments,
                                              int limitMs = 120'000);

// The pointer and keyboard of a headless desktop session, driven by its `pointer` script reading a FIFO (as
// TestSupport/{gnome,kde,sway}-wayland have): each batch of commands is played to its end.
class PointerDriver {
public:
    // `run`: the session's run command and its work folder, in which the FIFO is made.
    PointerDriver(const QStringList& run, const QString& script, const QString& workdir);
    // Sends the commands and waits (bounded) until they have all been played.
    bool move(const QStringList& commands);

private:
    QString fifo_;
    std::unique_ptr<Program> pointer_;
};

// A JPEG with an EXIF block (an Artist tag), written at `path`.
void writeJPEGWithExif(const std::filesystem::path& path);
// A small PNG file.
void writePNG(const std::filesystem::path& path);

} // namespace quillory::island::e2e
