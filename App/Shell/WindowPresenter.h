// SPDX-License-Identifier: GPL-3.0-or-later
// Makes and keeps the application's two ordinary windows, settings and onboarding: one window per
// identifier, fixed in size, centred on the screen under the pointer when first shown. A second request
// for an open window brings that window to the front. Closing a window forgets it and destroys it with its
// view, so the next request starts from a fresh view.
//
// The application has no main window; while one of these windows is open it counts as a regular
// application, and after the last one closes it goes back to being an accessory that lives in the tray
// (`isRegular`). Nothing else follows from that on Linux: the windows appear in the task bar by
// themselves.
#pragma once

#include "Executor.h"
#include "OnboardingView.h"
#include "SettingsView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace quillory {
class AppState;
class GnomeShellExtensionWatch;
class Autostart;
} // namespace quillory

namespace quillory::shell {

inline const QString kSettingsWindowID = QStringLiteral("settings");
inline const QString kOnboardingWindowID = QStringLiteral("onboarding");

class WindowPresenter final : public QObject {
    Q_OBJECT
public:
    struct Environment {
        Autostart* autostart = nullptr;        // "Open at login"; must outlive the presenter
        QString version;                       // shown in the settings
        std::function<void()> quit;            // the settings' "Quit Quillory"
        Executor* pool = nullptr;              // draws the onboarding sample; must outlive the presenter
        OnboardingView::DragSourceFactory sampleDragSource;
        // Whether to tell of the GNOME Shell extension, in both windows; must outlive the presenter.
        GnomeShellExtensionWatch* gnomeShellExtension = nullptr;
    };

    WindowPresenter(AppState& state, Environment environment, QObject* parent = nullptr);
    ~WindowPresenter() override;

    // Shows the window of `id`, making it first when none is open under that identifier.
    void showSettings(const QString& id, const QString& title, int width, int height);
    void showOnboarding(const QString& id, const QString& title, int width, int height);
    // The two windows with their usual identifier, title and size.
    void showSettings();
    void showOnboarding();
    void closeWindow(const QString& id);

    // Sets `hasCompletedOnboarding`, then closes the onboarding window. Closing that window any other way
    // (its title bar's close button, Escape) finishes the lesson the same way.
    void finishOnboarding();
    // What the island must leave uncovered (Qt's global coordinates): the open lesson's controls.
    [[nodiscard]] std::vector<QRect> islandKeepClearAreas() const;

    // Shows the island at the pointer; set by start-up. Unset, the settings' "Show Island" does nothing.
    std::function<void()> summonIsland;
    // Called once, when the lesson is finished for the first time (however it was closed); set by start-up.
    std::function<void()> lessonFinished;

    [[nodiscard]] QWidget* window(const QString& id) const;
    [[nodiscard]] std::size_t windowCount() const { return windows_.size(); }
    // True while any window is open.
    [[nodiscard]] bool isRegular() const { return !windows_.empty(); }

signals:
    void regularChanged(bool regular);

private:
    void show(const QString& id, const QString& title, int width, int height,
              const std::function<QWidget*()>& makeView);
    void forget(const QString& id);
    void storeOnboardingCompleted();
    // Keeps a view's note on the GNOME Shell extension current while the view lives.
    template <class View> void followDesktopNotice(View* view);

    AppState& state_;
    Environment environment_;
    std::map<QString, QPointer<QWidget>> windows_;
    std::set<QString> lessonIDs_; // the open windows that hold a lesson
    // Closures handed to views hold the presenter weakly: they may outlive it inside a closing window.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace quillory::shell
