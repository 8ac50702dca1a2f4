// SPDX-License-Identifier: GPL-3.0-or-later
// The tray menu in GNOME Shell's top bar. A stock GNOME session shows no tray icons, so the project's shell
// extension shows an indicator of its own with this menu (only while no tray host serves the session, so
// the icon is never there twice). The application stays the menu's one source: it publishes the entries of
// StatusMenuModel and the pause state on the session bus, and runs what the user chooses there as if it
// were chosen in the tray menu, with the pointer where the shell saw it.
#pragma once

#include "GnomeShellSensorService.h"
#include "StatusMenuModel.h"

namespace quillory::shell {

class StatusItemController;

// The entries as the extension shows them; a separator has no id.
[[nodiscard]] gnome::ShellMenu topBarMenu(const std::vector<StatusMenuEntry>& entries);

// Publishes the status item's menu through `service` now and at every rebuild, and performs the entries
// the extension reports chosen. Both must outlive the connection (it ends with either).
void connectTopBarMenu(StatusItemController& statusItem, gnome::GnomeShellSensorService& service);

} // namespace quillory::shell
