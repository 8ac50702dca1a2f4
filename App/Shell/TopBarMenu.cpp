// SPDX-License-Identifier: GPL-3.0-or-later
#include "TopBarMenu.h"

#include "StatusItemController.h"

namespace quillory::shell {

gnome::ShellMenu topBarMenu(const std::vector<StatusMenuEntry>& entries) {
    gnome::ShellMenu menu;
    for (const StatusMenuEntry& entry : entries) {
        if (entry.isSeparator()) {
            menu.append({QString(), QString(), QStringLiteral("separator"), true, false});
        } else {
            menu.append(
                {statusMenuCommandID(*entry.command), entry.title, QStringLiteral("item"), true, false});
        }
    }
    return menu;
}

void connectTopBarMenu(StatusItemController& statusItem, gnome::GnomeShellSensorService& service) {
    const auto publish = [&statusItem, &service] {
        service.setMenu(topBarMenu(statusItem.entries()), statusItem.showsPaused());
    };
    publish();
    QObject::connect(&statusItem, &StatusItemController::menuRebuilt, &service, publish);
    // Queued, as in the tray menu: a command that changes the preferences rebuilds the menu.
    QObject::connect(
        &service, &gnome::GnomeShellSensorService::menuEntryChosen, &statusItem,
        [&statusItem](const QString& id) {
            if (const std::optional<StatusMenuCommand> command = statusMenuCommandFromID(id)) {
                statusItem.perform(*command);
            }
        },
        Qt::QueuedConnection);
}

} // namespace quillory::shell
