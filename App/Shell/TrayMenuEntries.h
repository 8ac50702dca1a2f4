// SPDX-License-Identifier: GPL-3.0-or-later
// The entries of the tray icon's menu for one state of the application, as plain data. The menu is
// rebuilt from this every time it opens, so its titles always follow the pause state.
#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace quillory::shell {

enum class TrayMenuCommand { showIsland, togglePause, showDemo, showSettings, quit };

struct TrayMenuEntry {
    // A separator has no command or title. No entry shows a key: the menu's commands have no key that works
    // wherever the keyboard is, and a key shown beside them would promise one.
    std::optional<TrayMenuCommand> command;
    QString title;

    [[nodiscard]] bool isSeparator() const { return !command.has_value(); }
};

// Show Island; Pause / Resume; separator; Try the Demo…; Settings…; separator; Quit Quillory.
[[nodiscard]] std::vector<TrayMenuEntry> trayMenuEntries(bool triggersPaused);

// A command's name where the menu is shown by another program (the GNOME Shell extension's top-bar menu):
// "show-island", "toggle-pause", "show-demo", "show-settings", "quit".
[[nodiscard]] QString trayMenuCommandID(TrayMenuCommand command);
[[nodiscard]] std::optional<TrayMenuCommand> trayMenuCommandFromID(const QString& id);

} // namespace quillory::shell
