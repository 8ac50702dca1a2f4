// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowPresenter.h"

#include "Autostart.h"
#include "GnomeShellExtensionCheck.h"
#include "GnomeShellExtensionID.h"

#include "AppState.h"
#include "ShellMetrics.h"
#include "ShellTexts.h"
#include "ShellTheme.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace quillory::shell {
namespace {

// A top-level window around one view. It tells the presenter when it closes and then goes away.
class ShellWindow final : public QWidget {
public:
    // The hints give the window a title, a close button and a minimise button but no maximise
    // button, which fits a window of fixed size. With no parent, no Qt owner deletes it: either
    // its close handler or the presenter's destructor does.
    ShellWindow(QString id, std::function<void(const QString&)> closed)
        : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                               Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint),
          id_(std::move(id)), closed_(std::move(closed)) {
        setObjectName(id_);
    }

protected:
    // Only an accepted close counts. A refused one returns early and keeps the callback, so a
    // later close can still report.
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (!event->isAccepted()) {
            return;
        }
        if (closed_) {
            // Moved out and cleared before the call, so a second close event arriving before the
            // deferred deletion reports nothing.
            auto closed = std::move(closed_);
            closed_ = nullptr;
            closed(id_);
        }
        // Deferred because the view itself may be what closes the window: its done closure gets
        // here through finishOnboarding() and closeWindow(), and its code is still on the stack.
        deleteLater();
    }

private:
    QString id_;
    std::function<void(const QString&)> closed_;
};

// Falls back from the pointer's screen to the primary one. With no screen at all the window stays
// where it is.
void centreOnPointerScreen(QWidget* window) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    const QRect available = screen->availableGeometry();
    // A 480x520 window on an available area of 1920x1080 at (0, 0) goes to (959 - 240, 539 - 260)
    // = (719, 279). The window must have its final size by now.
    window->move(available.center() - QPoint(window->width() / 2, window->height() / 2));
}

// An empty string stands for "no notice". The switch has no default, so a compiler that checks
// switches can point out an enumerator added later.
QString desktopNoticeText(GnomeShellExtensionNotice notice) {
    switch (notice) {
    case GnomeShellExtensionNotice::none:
        break;
    case GnomeShellExtensionNotice::install:
        return texts::gnomeShellExtensionMissing();
    case GnomeShellExtensionNotice::turnOn:
        return texts::gnomeShellExtensionOff(QString::fromLatin1(kGnomeShellExtensionUUID));
    case GnomeShellExtensionNotice::turnOnExtensions:
        return texts::gnomeShellExtensionsAllOff();
    }
    return {};
}

} // namespace

WindowPresenter::WindowPresenter(AppState& state, Environment environment, QObject* parent)
    : QObject(parent), state_(state), environment_(std::move(environment)) {
    // The onboarding closure dereferences the pool without a check, so null is replaced here once.
    if (environment_.pool == nullptr) {
        environment_.pool = &ThreadPool::shared();
    }
}

// The windows have no parent, so those still open are deleted here. Deleting a widget sends it no
// close event, so forget() does not run and the map is not changed under the loop.
WindowPresenter::~WindowPresenter() {
    for (auto& [id, window] : windows_) {
        delete window.data();
    }
}

// Null both for an unknown identifier and for a window destroyed without being forgotten, whose
// QPointer has cleared itself.
QWidget* WindowPresenter::window(const QString& id) const {
    const auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second.data();
}

void WindowPresenter::showSettings() {
    showSettings(kSettingsWindowID, texts::settingsTitle(), metrics::window::kSettingsWidth,
                 metrics::window::kSettingsHeight);
}

void WindowPresenter::showOnboarding() {
    showOnboarding(kOnboardingWindowID, texts::onboardingTitle(), metrics::window::kOnboardingWidth,
                   metrics::window::kOnboardingHeight);
}

void WindowPresenter::showSettings(const QString& id, const QString& title, int width, int height) {
    show(id, title, width, height, [this]() -> QWidget* {
        // A closed window has left `windows_` but lives until its deferred deletion, so the
        // destructor can miss it. Each closure that uses `this` therefore tests `alive` first.
        const std::weak_ptr<const bool> alive = alive_;
        SettingsView::Actions actions;
        actions.showIsland = [this, alive] {
            // `summonIsland` is looked up at the click, so it may be set after the window was
            // made.
            if (!alive.expired() && summonIsland) {
                summonIsland();
            }
        };
        actions.showDemo = [this, alive] {
            if (!alive.expired()) {
                showOnboarding();
            }
        };
        actions.quit = environment_.quit;
        // Static, because the view is handed a reference, and one to a local would dangle as soon
        // as this closure returns.
        static NullAutostart noAutostart;
        Autostart& autostart = environment_.autostart != nullptr ? *environment_.autostart : noAutostart;
        auto* view = new SettingsView(state_, autostart, environment_.version, std::move(actions));
        followDesktopNotice(view);
        return view;
    });
}

void WindowPresenter::showOnboarding(const QString& id, const QString& title, int width, int height) {
    show(id, title, width, height, [this]() -> QWidget* {
        const std::weak_ptr<const bool> alive = alive_;
        auto done = [this, alive] {
            if (!alive.expired()) {
                finishOnboarding();
            }
        };
        auto* view =
            new OnboardingView(state_, std::move(done), *environment_.pool, environment_.sampleDragSource);
        followDesktopNotice(view);
        return view;
    });
    // Marks the identifier as a lesson, for forget() and islandKeepClearAreas(). Repeating it for
    // an open window changes nothing, as this is a set.
    lessonIDs_.insert(id);
}

template <class View> void WindowPresenter::followDesktopNotice(View* view) {
    GnomeShellExtensionWatch* watch = environment_.gnomeShellExtension;
    if (watch == nullptr) {
        return;
    }
    // The signal tells only of later changes, so the present notice is set by hand first.
    view->setDesktopNotice(desktopNoticeText(watch->notice()));
    // The view is the connection's context object, so the connection ends with the view and the
    // captured pointer is not used after that.
    connect(watch, &GnomeShellExtensionWatch::noticeChanged, view,
            [view, watch] { view->setDesktopNotice(desktopNoticeText(watch->notice())); });
}

// Title, size and `makeView` count only when the window is made. For an open window they are
// ignored and it is just brought forward.
void WindowPresenter::show(const QString& id, const QString& title, int width, int height,
                           const std::function<QWidget*()>& makeView) {
    QWidget* window = this->window(id);
    if (window == nullptr) {
        // Read before the map gains the new window: the first window emits regularChanged(true), a
        // second one emits nothing.
        const bool wasRegular = isRegular();
        const std::weak_ptr<const bool> alive = alive_;
        auto* made = new ShellWindow(id, [this, alive](const QString& closedID) {
            if (!alive.expired()) {
                forget(closedID);
            }
        });
        made->setWindowTitle(title);
        followAppearance(made);
        auto* layout = new QVBoxLayout(made);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout makes the view a child of the window, so both are destroyed together and
        // findChild() can find the view later.
        layout->addWidget(makeView());
        made->setFixedSize(width, height);
        centreOnPointerScreen(made);
        windows_[id] = made;
        window = made;
        if (!wasRegular) {
            emit regularChanged(true);
        }
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void WindowPresenter::closeWindow(const QString& id) {
    if (QWidget* window = this->window(id)) {
        window->close(); // its close handler forgets it
    }
}

void WindowPresenter::forget(const QString& id) {
    if (windows_.erase(id) == 0) {
        return;
    }
    // A lesson closed by its close button was seen to its end as much as one skipped: it does not come back
    // at the next start (the menu and the settings still offer it).
    if (lessonIDs_.erase(id) > 0) {
        storeOnboardingCompleted();
    }
    // Checked last: if `lessonFinished` opened another window just now, the map is no longer empty
    // and the application stays regular.
    if (windows_.empty()) {
        emit regularChanged(false);
    }
}

// Storing comes first. Closing then runs forget(), which stores again, finds the flag set and
// returns, so `lessonFinished` is not called twice.
void WindowPresenter::finishOnboarding() {
    storeOnboardingCompleted();
    closeWindow(kOnboardingWindowID);
}

void WindowPresenter::storeOnboardingCompleted() {
    if (state_.preferences().hasCompletedOnboarding) {
        return;
    }
    state_.updatePreferences(
        [](QuilloryPreferences& preferences) { preferences.hasCompletedOnboarding = true; });
    if (lessonFinished) {
        lessonFinished();
    }
}

std::vector<QRect> WindowPresenter::islandKeepClearAreas() const {
    std::vector<QRect> areas;
    for (const QString& id : lessonIDs_) {
        const QWidget* window = this->window(id);
        // A lesson whose window is gone, or whose view is hidden, adds no area.
        const auto* view = window != nullptr ? window->findChild<OnboardingView*>() : nullptr;
        if (view != nullptr && view->isVisible()) {
            areas.push_back(view->controlsArea());
        }
    }
    return areas;
}

} // namespace quillory::shell
