// SPDX-License-Identifier: GPL-3.0-or-later
// The settings form. Every control writes its preference to the model at once (no Apply, no Cancel); the
// model saves it and tells the island. The form follows the model live, so a pause started from the status
// menu turns the pause button into "Resume Drag Triggers" while the window is open. Besides the preferences
// it switches opening at login (an XDG autostart entry), offers the quick actions and shows the version.
//
// The haptics switch is not shown: Linux desktops give no trackpad feedback, though the preference is kept.
#pragma once

#include "Date.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;

namespace quillory {
class AppState;
class LoginItemService;
} // namespace quillory

namespace quillory::shell {

class FormSection;
class PopupPicker;
class RadioOption;
class ShellButton;
class ToggleSwitch;

class SettingsView final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()>
            showIsland;                 // summons the island at the pointer (nothing until start-up sets it)
        std::function<void()> showDemo; // opens the onboarding window
        std::function<void()> quit;     // ends the application, without asking
    };

    // `loginItem` must outlive the view. Its status is read once, now.
    SettingsView(AppState& state, LoginItemService& loginItem, QString version, Actions actions,
                 QWidget* parent = nullptr);

    // The wall clock that decides whether the triggers are paused (tests pin it).
    void setClock(std::function<Date()> clock);

    // The controls, for tests and the gallery.
    [[nodiscard]] ToggleSwitch* notchToggle() const { return notch_; }
    [[nodiscard]] ToggleSwitch* rightEdgeToggle() const { return rightEdge_; }
    [[nodiscard]] ToggleSwitch* leftEdgeToggle() const { return leftEdge_; }
    [[nodiscard]] PopupPicker* shakePicker() const { return shake_; }
    [[nodiscard]] ToggleSwitch* hotkeyToggle() const { return hotkey_; }
    [[nodiscard]] ToggleSwitch* fullScreenToggle() const { return fullScreen_; }
    [[nodiscard]] ToggleSwitch* soundToggle() const { return sound_; }
    [[nodiscard]] ToggleSwitch* loginToggle() const { return login_; }
    [[nodiscard]] RadioOption* safeCopyOption() const { return safeCopy_; }
    [[nodiscard]] RadioOption* inPlaceOption() const { return inPlace_; }
    [[nodiscard]] PopupPicker* languagePicker() const { return language_; }
    [[nodiscard]] ShellButton* showIslandButton() const { return showIslandButton_; }
    [[nodiscard]] ShellButton* pauseButton() const { return pauseButton_; }
    [[nodiscard]] ShellButton* demoButton() const { return demoButton_; }
    [[nodiscard]] ShellButton* quitButton() const { return quitButton_; }
    [[nodiscard]] QLabel* versionLabel() const { return version_; }
    [[nodiscard]] QScrollArea* scrollArea() const { return scroll_; }
    // Section headers, in order.
    [[nodiscard]] QStringList sectionHeaders() const;
    // Every row label, in order (notes excluded).
    [[nodiscard]] QStringList rowLabels() const;

private:
    // Shows the model's preferences without writing anything back.
    void refresh();
    void togglePause();
    void loginChanged(bool enabled);

    AppState& state_;
    LoginItemService& loginItem_;
    Actions actions_;
    std::function<Date()> clock_;
    QList<FormSection*> sections_;
    QStringList rowLabels_;

    QScrollArea* scroll_ = nullptr;
    ToggleSwitch* notch_ = nullptr;
    ToggleSwitch* rightEdge_ = nullptr;
    ToggleSwitch* leftEdge_ = nullptr;
    PopupPicker* shake_ = nullptr;
    ToggleSwitch* hotkey_ = nullptr;
    ToggleSwitch* fullScreen_ = nullptr;
    ToggleSwitch* sound_ = nullptr;
    ToggleSwitch* login_ = nullptr;
    RadioOption* safeCopy_ = nullptr;
    RadioOption* inPlace_ = nullptr;
    PopupPicker* language_ = nullptr;
    ShellButton* showIslandButton_ = nullptr;
    ShellButton* pauseButton_ = nullptr;
    ShellButton* demoButton_ = nullptr;
    ShellButton* quitButton_ = nullptr;
    QLabel* version_ = nullptr;
};

} // namespace quillory::shell
