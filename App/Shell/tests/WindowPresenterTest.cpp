// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowPresenter.h"

#include "Autostart.h"
#include "AppStateFixture.h"
#include "OnboardingView.h"
#include "SettingsView.h"
#include "ShellButton.h"
#include "TrayIconController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace quillory::shell {
namespace {

using namespace std::chrono_literals;

// Runs a real presenter on the base fixture's application state, with quitting replaced by a
// counter so that a test can press the quit button and carry on. GoogleTest builds a new fixture
// for each test, so windows, counters and stored preferences do not carry over from one test to
// the next.
class WindowPresenterTest : public test::AppStateFixture {
protected:
    WindowPresenterTest() {
        WindowPresenter::Environment environment;
        environment.autostart = &autostart;
        environment.version = QStringLiteral("1.0");
        environment.quit = [this] { ++quits; };
        environment.pool = &pool;
        presenter = std::make_unique<WindowPresenter>(*appState, std::move(environment));
    }

    // Lets closed windows go away.
    static void processDeferredDeletes() {
        // Qt's processEvents() does not deliver deferred deletions, so they are sent explicitly
        // first, for all objects because the receiver is null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order, so the presenter goes first, while the autostart it
    // was given a pointer to and the counter its quit callback increments still exist.
    NullAutostart autostart;
    int quits = 0;
    std::unique_ptr<WindowPresenter> presenter;
};

TEST_F(WindowPresenterTest, OneWindowPerIdentifier) {
    // The spy has to exist before the first window opens, or it would miss the first change.
    QSignalSpy regular(presenter.get(), &WindowPresenter::regularChanged);
    presenter->showSettings();
    QWidget* settings = presenter->window(kSettingsWindowID);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->windowTitle(), "Quillory Settings");
    EXPECT_EQ(settings->size(), QSize(520, 560));
    // A second request for an open identifier returns the existing window and ignores the new
    // title.
    presenter->showSettings(kSettingsWindowID, QStringLiteral("Other title"), 100, 100);
    EXPECT_EQ(presenter->window(kSettingsWindowID), settings);
    EXPECT_EQ(settings->windowTitle(), "Quillory Settings");
    EXPECT_EQ(presenter->windowCount(), 1u);

    presenter->showOnboarding();
    QWidget* onboarding = presenter->window(kOnboardingWindowID);
    ASSERT_NE(onboarding, nullptr);
    EXPECT_EQ(onboarding->windowTitle(), "Welcome to Quillory");
    EXPECT_EQ(onboarding->size(), QSize(640, 540));
    EXPECT_EQ(presenter->windowCount(), 2u);

    // Regular while any window is open; an accessory again after the last one closes.
    presenter->closeWindow(kSettingsWindowID);
    // The onboarding window is still open, so closing the settings changes nothing yet.
    EXPECT_TRUE(presenter->isRegular());
    presenter->closeWindow(kOnboardingWindowID);
    EXPECT_FALSE(presenter->isRegular());
    // Four openings and closings give two signals: true for the first window, false after the
    // last. Opening the second window and closing the first stay silent. The count is asserted
    // because the next lines index into the spy.
    ASSERT_EQ(regular.count(), 2);
    EXPECT_TRUE(regular.at(0).at(0).toBool());
    EXPECT_FALSE(regular.at(1).at(0).toBool());

    // A window closed by the user is forgotten too, and the next request makes a fresh one.
    presenter->showSettings();
    // A QPointer turns null when its widget is destroyed, which tells a deleted window from one
    // that is merely hidden.
    QPointer<QWidget> first = presenter->window(kSettingsWindowID);
    first->close();
    processDeferredDeletes();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(presenter->window(kSettingsWindowID), nullptr);
    presenter->showSettings();
    EXPECT_NE(presenter->window(kSettingsWindowID), nullptr);
}

TEST_F(WindowPresenterTest, FinishingOnboardingStoresItAndClosesTheWindow) {
    presenter->showOnboarding();
    auto* view = presenter->window(kOnboardingWindowID)->findChild<OnboardingView*>();
    ASSERT_NE(view, nullptr);
    view->doneButton()->click();
    EXPECT_TRUE(appState->preferences().hasCompletedOnboarding);
    // The presenter forgets the window at once, before the deferred deletions at the end of the
    // test are processed.
    EXPECT_EQ(presenter->window(kOnboardingWindowID), nullptr);
    EXPECT_FALSE(presenter->isRegular());
    // Asserted because back() on an empty list is undefined.
    ASSERT_FALSE(preferences->saved.empty());
    EXPECT_TRUE(preferences->saved.back().hasCompletedOnboarding);
    processDeferredDeletes();
}

TEST_F(WindowPresenterTest, ClosingTheLessonAnyWayFinishesIt) {
    // Its title bar's close button (a close event, as the window manager sends) and Escape.
    const std::function<void(QWidget*)> closings[] = {
        [](QWidget* window) { window->close(); },
        [](QWidget* window) {
            auto* view = window->findChild<OnboardingView*>();
            // Sent straight to the view, so the test does not depend on the window having keyboard
            // focus. sendEvent() delivers synchronously, which is why the event can live on the
            // stack.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(view, &escape);
        },
    };
    int finished = 0;
    presenter->lessonFinished = [&] { ++finished; };
    for (const auto& close : closings) {
        // The previous round left the lesson marked as completed. Without this reset the second
        // round could not show that closing stores it, and the rerun after the loop expects no
        // callback at all for a completed lesson.
        appState->updatePreferences([](QuilloryPreferences& p) { p.hasCompletedOnboarding = false; });
        presenter->showOnboarding();
        close(presenter->window(kOnboardingWindowID));
        // Exactly one call for each way of closing. The counter then goes back to zero so that the
        // next round is counted alone.
        EXPECT_EQ(finished, 1);
        finished = 0;
        EXPECT_TRUE(appState->preferences().hasCompletedOnboarding);
        EXPECT_TRUE(preferences->saved.back().hasCompletedOnboarding);
        EXPECT_EQ(presenter->window(kOnboardingWindowID), nullptr);
        processDeferredDeletes();
    }
    // A lesson run again from the menu finishes without a word.
    presenter->showOnboarding();
    presenter->closeWindow(kOnboardingWindowID);
    EXPECT_EQ(finished, 0);
    processDeferredDeletes();
    // The settings window closes without touching it.
    appState->updatePreferences([](QuilloryPreferences& p) { p.hasCompletedOnboarding = false; });
    // The flag was just set to false, so a settings window that wrongly finished the lesson would
    // show up as true.
    presenter->showSettings();
    presenter->window(kSettingsWindowID)->close();
    EXPECT_FALSE(appState->preferences().hasCompletedOnboarding);
    processDeferredDeletes();
}

TEST_F(WindowPresenterTest, TheIslandLeavesTheOpenLessonsControlsClear) {
    EXPECT_TRUE(presenter->islandKeepClearAreas().empty());
    presenter->showOnboarding();
    QWidget* window = presenter->window(kOnboardingWindowID);
    auto* view = window->findChild<OnboardingView*>();
    const std::vector<QRect> areas = presenter->islandKeepClearAreas();
    ASSERT_EQ(areas.size(), 1u);
    // The keep-clear areas are in screen coordinates while a widget's position is relative to its
    // parent, so the button's corner is mapped before the two are compared.
    const QRect button(view->doneButton()->mapToGlobal(QPoint(0, 0)), view->doneButton()->size());
    EXPECT_TRUE(areas.front().contains(button));
    // Together the two checks bound the area from both sides: it covers the whole button yet does
    // not reach outside the lesson's window.
    EXPECT_TRUE(window->geometry().contains(areas.front()));
    presenter->closeWindow(kOnboardingWindowID);
    EXPECT_TRUE(presenter->islandKeepClearAreas().empty());
    processDeferredDeletes();
}

TEST_F(WindowPresenterTest, SettingsQuickActionsGoThroughThePresenter) {
    presenter->showSettings();
    auto* view = presenter->window(kSettingsWindowID)->findChild<SettingsView*>();
    ASSERT_NE(view, nullptr);
    view->showIslandButton()->click(); // nothing happens while start-up has not set the callback
    int summons = 0;
    // Set after the view was built, so the button has to look the callback up at the moment of the
    // click. The earlier click must not be made up for: the count is 1, not 2.
    presenter->summonIsland = [&] { ++summons; };
    view->showIslandButton()->click();
    EXPECT_EQ(summons, 1);
    view->demoButton()->click();
    EXPECT_NE(presenter->window(kOnboardingWindowID), nullptr);
    view->quitButton()->click();
    // This arrives through the quit callback that the fixture put in the presenter's environment.
    EXPECT_EQ(quits, 1);
}

TEST_F(WindowPresenterTest, TrayMenuFollowsThePauseAndRunsItsCommands) {
    // A fixed time that the tray reads through a reference, so changing this variable moves the
    // controller's clock without any waiting.
    Date now = std::chrono::system_clock::from_time_t(1'800'000'000);
    int summons = 0;
    int quitsFromMenu = 0;
    // The first callback summons the island, the second quits. The tray has its own quit callback,
    // separate from the one counted in the fixture.
    TrayIconController tray(*appState, *presenter, {[&] { ++summons; }, [&] { ++quitsFromMenu; }});
    tray.setClock([&] { return now; });
    // Reads the live menu on each call, so later checks see its current titles.
    const auto titles = [&] {
        QStringList list;
        for (QAction* action : tray.menu()->actions()) {
            list << (action->isSeparator() ? QStringLiteral("--") : action->text());
        }
        return list;
    };
    // Five items and two separators. Asserted because the checks below index the second entry.
    ASSERT_EQ(tray.menu()->actions().size(), 7);
    EXPECT_EQ(titles().at(1), "Pause Drag Triggers for 1 Hour");
    // The tray icon as a panel draws it; paused, it looks different.
    const auto icon = [&] { return tray.trayIcon()->icon().pixmap(22).toImage(); };
    const QImage running = icon();

    tray.perform(TrayMenuCommand::togglePause);
    EXPECT_EQ(appState->preferences().triggersPausedUntil, now + 3600s);
    EXPECT_EQ(titles().at(1), "Resume Drag Triggers");
    EXPECT_NE(icon(), running);
    EXPECT_NE(tray.trayIcon()->toolTip(), QStringLiteral("Quillory"));

    // When the hour is over the next opening offers the pause again, without any action.
    now += 3601s;
    // The pause ends 3600 seconds after it began, so the clock now stands one second past it.
    // Emitting the signal by hand stands in for opening the menu, which is when the title and icon
    // are refreshed.
    emit tray.menu()->aboutToShow();
    EXPECT_EQ(titles().at(1), "Pause Drag Triggers for 1 Hour");
    EXPECT_EQ(icon(), running);
    // Back to the moment the pause began, so that the next toggle meets a running pause and clears
    // the stored end time instead of starting another hour.
    now -= 3601s;
    emit tray.menu()->aboutToShow();
    tray.perform(TrayMenuCommand::togglePause);
    EXPECT_FALSE(appState->preferences().triggersPausedUntil);

    tray.perform(TrayMenuCommand::showIsland);
    tray.perform(TrayMenuCommand::showSettings);
    tray.perform(TrayMenuCommand::showDemo);
    // The callback only counts, so the windows opened by the two commands before it are still
    // there to be checked.
    tray.perform(TrayMenuCommand::quit);
    EXPECT_EQ(summons, 1);
    EXPECT_EQ(quitsFromMenu, 1);
    EXPECT_NE(presenter->window(kSettingsWindowID), nullptr);
    EXPECT_NE(presenter->window(kOnboardingWindowID), nullptr);
    EXPECT_FALSE(tray.trayIcon()->icon().isNull());
}

} // namespace
} // namespace quillory::shell
