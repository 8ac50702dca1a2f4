// SPDX-License-Identifier: GPL-3.0-or-later
// What the end-to-end tests on headless Wayland desktops (TestSupport/gnome-wayland, kde-wayland, sway-wayland)
// share: the session started and stopped by its scripts, and its pointer driver, a script inside the session that
// plays the commands written to a FIFO and says "ok <command>" for each one played. Every wait is bounded.
#pragma once

#include "IslandSession.h"
#include "TestFolder.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>

namespace quillory::island::e2e {

// Runs a program to its end (bounded); its standard output, or nothing when it failed.
std::optional<QString> runToEnd(const QString& program, const QStringList& arguments, int limitMs = 120'000);

class PointerDriver;

// A headless desktop session of the test's own, started by its scripts (`start WORKDIR ARGUMENTS...`, `run`,
// `stop`, `pointer`) in a fresh folder, with its pointer driver; stopped when it goes. While it runs, TMPDIR
// points into its folder: a session whose /tmp is its own (sway's) sees only that folder of the machine's /tmp,
// and the test's folders made after it (the island's home among them) must be seen inside.
class HeadlessSession {
public:
    // `programs`: what must be installed for the session (the reason to skip names the first one missing);
    // `log`: the session's log in its folder, quoted when it cannot start.
    HeadlessSession(const QString& scripts, const QStringList& programs, const QStringList& startArguments,
                    const QString& log);
    ~HeadlessSession();

    [[nodiscard]] const std::string& unavailableReason() const { return unavailable_; }
    [[nodiscard]] QString workdir() const;
    [[nodiscard]] QStringList launcher() const { return {scripts_ + QStringLiteral("/run"), workdir()}; }
    // The output of the session's `eval` script, or nothing when it failed.
    [[nodiscard]] std::optional<QString> evalOutput(const QString& expression) const;
    // Sends pointer and keyboard commands and waits until they have all been played.
    bool move(const QStringList& commands);

private:
    QString scripts_;
    test::TestFolder folder_;
    std::string unavailable_;
    bool started_ = false;
    std::optional<std::string> previousTemp_;
    std::unique_ptr<PointerDriver> pointer_;
};

class PointerDriver {
public:
    // Starts `script FIFO` through `launcher` (the session's `run WORKDIR`).
    PointerDriver(const QStringList& launcher, const QString& script, const QString& fifo);
    ~PointerDriver();

    // Sends pointer and keyboard commands and waits until they have all been played.
    bool move(const QStringList& commands);

private:
    // The commands played so far.
    [[nodiscard]] qsizetype played() const;

    QString fifo_;
    std::unique_ptr<Program> program_;
};

} // namespace quillory::island::e2e
