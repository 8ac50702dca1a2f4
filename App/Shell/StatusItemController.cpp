// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusItemController.h"

#include "AppState.h"
#include "Glyphs.h"
#include "ShellTexts.h"
#include "ShellTheme.h"
#include "TriggerPause.h"
#include "WindowPresenter.h"

#include <QCursor>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace quillory::shell {

// Keeps a tray icon and its menu in step with the application and carries out what the user picks.
// The menu is rebuilt from statusMenuEntries whenever it is about to open, the preferences change
// or the possibility of an update check changes. Each rebuild remembers the pause state it showed,
// and a picked entry comes back through the event loop to perform, which acts on that state. The
// first rebuild runs before the icon is shown, so the menu is never empty when it appears.
StatusItemController::StatusItemController(AppState& state, WindowPresenter& windows, Actions actions,
                                           QObject* parent)
    : QObject(parent), state_(state), windows_(windows), actions_(std::move(actions)),
      clock_([] { return std::chrono::system_clock::now(); }), menu_(std::make_unique<QMenu>()),
      tray_(std::make_unique<QSystemTrayIcon>(makeIcon())) {
    menu_->setPalette(qtPalette(currentShellPalette()));
    tray_->setToolTip(texts::applicationName());
    tray_->setContextMenu(menu_.get());
    connect(menu_.get(), &QMenu::aboutToShow, this, &StatusItemController::rebuildMenu);
    connect(&state_, &AppState::preferencesChanged, this, &StatusItemController::rebuildMenu);
    connect(&state_.services().updater(), &UpdaterController::canCheckForUpdatesChanged, this,
            &StatusItemController::rebuildMenu);
    // A plain click opens the menu too, as the one thing the icon offers.
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && !menu_->isVisible()) {
            menu_->popup(QCursor::pos());
        }
    });
    rebuildMenu();
    tray_->show();
}

StatusItemController::~StatusItemController() {
    tray_->hide();
}

// The pause state depends on the time, so a new clock takes effect through a rebuild at once.
// `clock` must be callable, as the rebuild calls it.
void StatusItemController::setClock(std::function<Date()> clock) {
    clock_ = std::move(clock);
    rebuildMenu();
}

QIcon StatusItemController::makeIcon() {
    QIcon icon;
    // Rendered at each size, so that small icons need not be scaled down from a large one.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(QPixmap::fromImage(island::renderAppIcon(size)));
    }
    return icon;
}

void StatusItemController::rebuildMenu() {
    // Kept for perform, so that a click does what the title said even if the pause state has
    // changed with the time since.
    builtPaused_ = state_.preferences().triggersArePaused(clock_());
    entries_ = statusMenuEntries(builtPaused_, state_.services().canCheckForUpdates());
    // Deletes the actions of the last build, and their connections with them.
    menu_->clear();
    for (const StatusMenuEntry& entry : entries_) {
        if (entry.isSeparator()) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(entry.title);
        action->setShortcut(entry.shortcut);
        // Limits the shortcut to the menu itself; Ctrl+Q in another window does not trigger this
        // action.
        action->setShortcutContext(Qt::WidgetShortcut);
        // Copied, since the next rebuild replaces `entries_`. Separators were skipped above, so a
        // command is present.
        const StatusMenuCommand command = *entry.command;
        // Performed after the menu has finished with the action: a command that changes the preferences
        // rebuilds the menu, which deletes the action.
        connect(action, &QAction::triggered, this, [this, command] {
            QMetaObject::invokeMethod(
                this, [this, command] { perform(command); }, Qt::QueuedConnection);
        });
    }
}

void StatusItemController::perform(StatusMenuCommand command) {
    switch (command) {
    case StatusMenuCommand::showIsland:
        // The action may be unset, and calling an empty std::function throws.
        if (actions_.showIsland) {
            actions_.showIsland();
        }
        break;
    case StatusMenuCommand::togglePause:
        setTriggersPaused(state_, !builtPaused_, clock_());
        break;
    case StatusMenuCommand::showDemo:
        windows_.showOnboarding();
        break;
    case StatusMenuCommand::checkForUpdates:
        state_.services().updater().checkForUpdates();
        break;
    case StatusMenuCommand::showSettings:
        windows_.showSettings();
        break;
    case StatusMenuCommand::quit:
        if (actions_.quit) {
            actions_.quit();
        }
        break;
    }
}

} // namespace quillory::shell
