// SPDX-License-Identifier: GPL-3.0-or-later
// The entries of the status item's menu for one state of the application, as plain data. The menu is
// rebuilt from this every time it opens, so its titles and entries always follow the pause state and
// whether an update check is possible at that moment.
#pragma once

#include <QKeySequence>
#include <QString>

#include <optional>
#include <vector>

namespace quillory::shell {

enum class StatusMenuCommand { showIsland, togglePause, showDemo, checkForUpdates, showSettings, quit };

struct StatusMenuEntry {
    // A separator has no command, title or shortcut.
    std::optional<StatusMenuCommand> command;
    QString title;
    QKeySequence shortcut;

    [[nodiscard]] bool isSeparator() const { return !command.has_value(); }
};

// Show Island; Pause / Resume; separator; Try the Demo…; Check for Updates… (only when a check is possible);
// Settings… (Ctrl+,); separator; Quit Quillory (Ctrl+Q).
[[nodiscard]] std::vector<StatusMenuEntry> statusMenuEntries(bool triggersPaused, bool canCheckForUpdates);

// A command's name where the menu is shown by another program (the GNOME Shell extension's top-bar menu):
// "show-island", "toggle-pause", "show-demo", "check-for-updates", "show-settings", "quit".
[[nodiscard]] QString statusMenuCommandID(StatusMenuCommand command);
[[nodiscard]] std::optional<StatusMenuCommand> statusMenuCommandFromID(const QString& id);

} // namespace quillory::shell
