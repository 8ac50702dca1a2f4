// SPDX-License-Identifier: GPL-3.0-or-later
// The tray menu in GNOME Shell's top bar. A stock GNOME session shows no tray icons, so the project's shell
// extension shows an indicator of its own with this menu (only while no tray host serves the session, so
// the icon is never there twice). The application stays the menu's one source: it publishes the entries of
// TrayMenuEntries and the pause state on the session bus, and runs what the user chooses there as if it
// were chosen in the tray menu, with the pointer where the shell saw it.
#pragma once

#include "GnomeShellSensorService.h"
#include "TrayMenuEntries.h"

namespace quillory::shell {

class TrayIconController;

// The entries as the extension shows them; a separator has no id.
[[nodiscard]] gnome::ShellMenu topBarMenu(const std::vector<TrayMenuEntry>& entries);

// Publishes the tray icon's menu through `service` now and at every rebuild, and performs the entries
// the extension reports chosen. Both must outlive the connection (it ends with either).
void connectTopBarMenu(TrayIconController& trayIcon, gnome::GnomeShellSensorService& service);

} // namespace quillory::shell
