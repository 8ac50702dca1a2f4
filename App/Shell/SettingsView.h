// SPDX-License-Identifier: GPL-3.0-or-later
// The settings form. Every control writes its preference to the app state at once (no Apply, no Cancel);
// the app state saves it and tells the island. The form follows the app state live, so a pause started from
// the tray menu turns the pause button into "Resume Drag Triggers" while the window is open. Besides the
// preferences it switches autostart on and off (an XDG autostart entry), offers the quick actions and shows
// the version.
//
// What the form holds is the data of SettingsForm.h; this class only makes its widgets and wires them.
#pragma once

#include "Date.h"
#include "QuilloryPreferences.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;

namespace quillory {
class AppState;
class Autostart;
} // namespace quillory

namespace quillory::shell {

class RadioOption;
class ShellButton;
class ToggleSwitch;
struct SettingsRow;

class SettingsView final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()>
            showIsland;                 // summons the island at the pointer (nothing until start-up sets it)
        std::function<void()> showDemo; // opens the onboarding window
        std::function<void()> quit;     // ends the application, without asking
    };

    // `autostart` must outlive the view. Its status is read once, now.
    SettingsView(AppState& state, Autostart& autostart, QString version, Actions actions,
                 QWidget* parent = nullptr);

    // The wall clock that decides whether the triggers are paused (tests pin it).
    void setClock(std::function<Date()> clock);
    // The note above the form on what the desktop lacks (the GNOME Shell extension); empty hides it.
    void setDesktopNotice(const QString& text);
    [[nodiscard]] QLabel* desktopNotice() const { return desktopNotice_; }

    // The control of the row labelled `label` when it is a `Control` (a ToggleSwitch, a PopupPicker, the
    // version's QLabel), else null; for tests.
    template <class Control> [[nodiscard]] Control* control(const QString& label) const {
        return qobject_cast<Control*>(controls_.value(label));
    }
    // The radio buttons of the row labelled `label`, in order.
    [[nodiscard]] QList<RadioOption*> radioOptions(const QString& label) const;
    [[nodiscard]] ShellButton* showIslandButton() const { return showIslandButton_; }
    [[nodiscard]] ShellButton* pauseButton() const { return pauseButton_; }
    [[nodiscard]] ShellButton* demoButton() const { return demoButton_; }
    [[nodiscard]] ShellButton* quitButton() const { return quitButton_; }

private:
    [[nodiscard]] QWidget* makeControl(const SettingsRow& row);
    [[nodiscard]] QWidget* makeToggle(const SettingsRow& row);
    [[nodiscard]] QWidget* makePicker(const SettingsRow& row);
    [[nodiscard]] QWidget* makeRadioGroup(const SettingsRow& row);
    [[nodiscard]] QWidget* makeAutostartToggle(const SettingsRow& row);
    [[nodiscard]] QWidget* makeIslandAndPauseButtons();
    [[nodiscard]] QWidget* makeDemoAndQuitButtons();
    // One change of the preferences, as the user made it.
    void write(const std::function<void(QuilloryPreferences&, int)>& choose, int option);
    // Shows the app state's preferences without writing anything back.
    void refresh();
    void togglePause();
    void autostartChanged(bool enabled);

    AppState& state_;
    Autostart& autostart_;
    QString version_;
    Actions actions_;
    std::function<Date()> clock_;

    QHash<QString, QWidget*> controls_; // by row label
    // What each preference control does to show the app state's preferences.
    std::vector<std::function<void(const QuilloryPreferences&)>> shows_;
    ToggleSwitch* autostartToggle_ = nullptr;
    ShellButton* showIslandButton_ = nullptr;
    ShellButton* pauseButton_ = nullptr;
    ShellButton* demoButton_ = nullptr;
    ShellButton* quitButton_ = nullptr;
    QLabel* desktopNotice_ = nullptr;
};

} // namespace quillory::shell
