// SPDX-License-Identifier: GPL-3.0-or-later
// The tray menu in GNOME Shell's top bar. A stock GNOME session shows no tray icons, so the project's shell
// extension shows an indicator of its own with this menu (only while no tray host serves the session, so
// the icon is never there twice). The application says which entries the menu has: it publishes their ids
// (TrayMenuEntries) and the pause state to the shell, and runs what the user chooses there as if it were
// chosen in the tray menu, with the pointer where the shell saw it. The titles the extension shows are its
// own, written at build time from the same entries (ExtensionTables), so no program on the bus can put words
// of its own into the top bar.
#pragma once

#include "GnomeShellSensorService.h"
#include "TrayMenuEntries.h"

#include <QJsonObject>

namespace quillory::shell {

class TrayIconController;

// The entries' ids as the extension takes them; a separator has no id.
[[nodiscard]] gnome::ShellMenu topBarMenu(const std::vector<TrayMenuEntry>& entries);

// What the extension takes from the application at build time (its tables.json): the menu's titles by id,
// while running and while paused ({"menuTitles": {"running": {id: title}, "paused": {...}}}), and the drag
// types it forwards ({"dragTypes": [...]}).
[[nodiscard]] QJsonObject extensionTables();

// Publishes the tray icon's menu through `service` now and at every rebuild, and performs the entries
// the extension reports chosen. Both must outlive the connection (it ends with either).
void connectTopBarMenu(TrayIconController& trayIcon, gnome::GnomeShellSensorService& service);

} // namespace quillory::shell
