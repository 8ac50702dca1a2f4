// SPDX-License-Identifier: GPL-3.0-or-later
// The application's one permanent presence: an icon in the desktop's system tray (a StatusNotifierItem where
// the panel offers one, else the older XEmbed tray), whose menu is rebuilt every time it opens so that its
// texts and entries follow the current state. Some tray hosts fetch the menu without announcing that it
// opens, so it is also rebuilt whenever the preferences or the update check's availability change (a
// pause that ends changes the preferences, see TriggerPause.h). On GNOME, where no tray host serves the
// session, the extension shows the same menu in the top bar (TopBarMenu.h).
//
// Files can't be dropped on a tray icon: tray hosts offer no drag and drop. The island's hot zones and
// the wiggle gesture summon it instead.
#pragma once

#include "Date.h"
#include "TrayMenuEntries.h"

#include <QIcon>
#include <QObject>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace quillory {
class AppState;
}

namespace quillory::shell {

class WindowPresenter;

class TrayIconController final : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> showIsland; // the island at the pointer
        std::function<void()> quit;       // ends the application
    };

    // Makes the tray icon and shows it. `windows` must outlive the controller.
    TrayIconController(AppState& state, WindowPresenter& windows, Actions actions,
                       QObject* parent = nullptr);
    ~TrayIconController() override;

    // The wall clock that decides whether the triggers are paused (tests pin it).
    void setClock(std::function<Date()> clock);

    // Refills the menu from the current state.
    void rebuildMenu();
    // The entries the menu shows now.
    [[nodiscard]] const std::vector<TrayMenuEntry>& entries() const { return entries_; }
    // The pause state the menu and the icon show now.
    [[nodiscard]] bool showsPaused() const { return builtPaused_; }
    // Runs what choosing an entry does.
    void perform(TrayMenuCommand command);

    [[nodiscard]] QMenu* menu() const { return menu_.get(); }
    [[nodiscard]] QSystemTrayIcon* trayIcon() const { return tray_.get(); }

    // The icon, drawn at the tray's usual sizes; paused: faded, with a pause sign.
    [[nodiscard]] static QIcon makeIcon(bool paused);

Q_SIGNALS:
    // The menu was rebuilt (its entries or the pause state may differ): for copies of it elsewhere.
    void menuRebuilt();

private:
    AppState& state_;
    WindowPresenter& windows_;
    Actions actions_;
    std::function<Date()> clock_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::vector<TrayMenuEntry> entries_;
    // The pause state the current menu and icon were built with: its pause entry flips exactly that.
    bool builtPaused_ = false;
};

} // namespace quillory::shell
