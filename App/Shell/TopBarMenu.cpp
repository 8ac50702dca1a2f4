// SPDX-License-Identifier: GPL-3.0-or-later
#include "TopBarMenu.h"

#include "TrayIconController.h"

namespace quillory::shell {

gnome::ShellMenu topBarMenu(const std::vector<TrayMenuEntry>& entries) {
    gnome::ShellMenu menu;
    for (const TrayMenuEntry& entry : entries) {
        if (entry.isSeparator()) {
            menu.append({QString(), QString(), QStringLiteral("separator"), true, false});
        } else {
            menu.append(
                {trayMenuCommandID(*entry.command), entry.title, QStringLiteral("item"), true, false});
        }
    }
    return menu;
}

void connectTopBarMenu(TrayIconController& trayIcon, gnome::GnomeShellSensorService& service) {
    const auto publish = [&trayIcon, &service] {
        service.setMenu(topBarMenu(trayIcon.entries()), trayIcon.showsPaused());
    };
    publish();
    QObject::connect(&trayIcon, &TrayIconController::menuRebuilt, &service, publish);
    // Queued, as in the tray menu: a command that changes the preferences rebuilds the menu.
    QObject::connect(
        &service, &gnome::GnomeShellSensorService::menuEntryChosen, &trayIcon,
        [&trayIcon](const QString& id) {
            if (const std::optional<TrayMenuCommand> command = trayMenuCommandFromID(id)) {
                trayIcon.perform(*command);
            }
        },
        Qt::QueuedConnection);
}

} // namespace quillory::shell
