// SPDX-License-Identifier: GPL-3.0-or-later
#include "TopBarMenu.h"

#include "GnomeShellDragWatcher.h"
#include "TrayIconController.h"

#include <QJsonArray>

namespace quillory::shell {

// Keeps the order of the entries. A separator is tested for first, because its command is empty
// and must not be dereferenced.
gnome::ShellMenu topBarMenu(const std::vector<TrayMenuEntry>& entries) {
    gnome::ShellMenu menu;
    for (const TrayMenuEntry& entry : entries) {
        menu.append({entry.isSeparator() ? QString() : trayMenuCommandID(*entry.command), true, false});
    }
    return menu;
}

QJsonObject extensionTables() {
    // Both tables have the same ids; only the title of the pause entry differs. A JSON object does
    // not keep the order of insertion, so the menu's order comes from topBarMenu() and not from
    // here.
    const auto titles = [](bool paused) {
        QJsonObject byID;
        for (const TrayMenuEntry& entry : trayMenuEntries(paused)) {
            if (!entry.isSeparator()) {
                byID.insert(trayMenuCommandID(*entry.command), entry.title);
            }
        }
        return byID;
    };
    return {{QStringLiteral("menuTitles"),
             QJsonObject{{QStringLiteral("running"), titles(false)}, {QStringLiteral("paused"), titles(true)}}},
            {QStringLiteral("dragTypes"), QJsonArray::fromStringList(gnome::GnomeShellDragWatcher::acceptedTypes())}};
}

void connectTopBarMenu(TrayIconController& trayIcon, gnome::GnomeShellSensorService& service) {
    const auto publish = [&trayIcon, &service] {
        service.setMenu(topBarMenu(trayIcon.entries()), trayIcon.showsPaused());
    };
    // The controller has already built its menu in its constructor, before this connection
    // existed, so the first state is published by hand.
    publish();
    QObject::connect(&trayIcon, &TrayIconController::menuRebuilt, &service, publish);
    // Queued, as in the tray menu: a command that changes the preferences rebuilds the menu.
    QObject::connect(
        &service, &gnome::GnomeShellSensorService::menuEntryChosen, &trayIcon,
        [&trayIcon](const QString& id) {
            // An id that matches no command is ignored.
            if (const std::optional<TrayMenuCommand> command = trayMenuCommandFromID(id)) {
                trayIcon.perform(*command);
            }
        },
        Qt::QueuedConnection);
}

} // namespace quillory::shell
