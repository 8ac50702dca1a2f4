// SPDX-License-Identifier: GPL-3.0-or-later
// What makes the island appear: the drag watcher's events, own drags, hot zones and edge approach, the hint,
// the hot key, the app state's content and preferences, screen changes.
#include "ControllerFixture.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace quillory::island::test {
namespace {

using namespace std::chrono_literals;
using Kind = DragSessionTracker::Event::Kind;

class ControllerTriggersTest : public ControllerFixture {
protected:
    void enableAllZones() {
        setPreferences([](QuilloryPreferences& p) { p.triggerZones = {true, true, true}; });
    }
    // A horizontal wiggle around x = 700 at height y, one sample every 50 ms.
    void ownWiggle(double y) {
        for (const double x : {700.0, 760.0, 700.0, 760.0, 700.0, 760.0, 700.0}) {
            advance(50ms);
            controller->triggers().handleOwnDrag(IslandController::OwnDragPhase::moved, {x, y});
        }
    }
    void pauseTriggers(std::chrono::seconds for_) {
        setPreferences([&](QuilloryPreferences& p) { p.triggersPausedUntil = wallClock + for_; });
    }
    // A file drag passing through the island: into its empty space and out again, as Qt reports it.
    void dragThroughIsland() {
        IslandContainerView* container = controller->containerView();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(realFile("a.png").string()))});
        const QPoint emptySpace = container->islandRect().topLeft() + QPoint(560, 60);
        QDragEnterEvent enter(emptySpace, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(container, &enter);
        ASSERT_TRUE(appState->isDragOverIsland());
        QDragLeaveEvent leave;
        QApplication::sendEvent(container, &leave);
    }
};

TEST_F(ControllerTriggersTest, StartInstallsEveryTrigger) {
    controller->start();
    // The notch zone (the default) as a 2-px strip at the top centre, in Qt's coordinates.
    ASSERT_EQ(controller->triggers().hotzonePanels().size(), 1u);
    EXPECT_EQ(controller->triggers().hotzonePanels()[0]->geometry(), QRect(860, 0, 200, 2));
    // On screen only while a drag is under way: between drags the strip would take clicks meant for what lies
    // under it. A rebuild during a drag keeps the new zones on screen.
    EXPECT_FALSE(controller->triggers().hotzonePanels()[0]->isVisible());
    drag(Kind::began, {300, 300});
    EXPECT_TRUE(controller->triggers().hotzonePanels()[0]->isVisible());
    controller->triggers().rebuildHotzones();
    ASSERT_EQ(controller->triggers().hotzonePanels().size(), 1u);
    EXPECT_TRUE(controller->triggers().hotzonePanels()[0]->isVisible());
    drag(Kind::ended, {300, 300});
    EXPECT_FALSE(controller->triggers().hotzonePanels()[0]->isVisible());
    // Escape is taken system-wide for exactly the length of a drag of results (to cancel it).
    EXPECT_FALSE(controller->triggers().holdsDragOutEscape());
    controller->triggers().handleOwnDrag(IslandController::OwnDragPhase::began, {300, 300});
    EXPECT_TRUE(controller->triggers().hotzonePanels()[0]->isVisible());
    EXPECT_TRUE(controller->triggers().holdsDragOutEscape());
    controller->triggers().handleOwnDrag(IslandController::OwnDragPhase::ended, {300, 300});
    EXPECT_FALSE(controller->triggers().hotzonePanels()[0]->isVisible());
    EXPECT_FALSE(controller->triggers().holdsDragOutEscape());
    advance(800ms);
    EXPECT_TRUE(controller->triggers().watcher()->isRunning());
    EXPECT_TRUE(controller->triggers().hasHotKey());

    // The hot key opens the island by the pointer.
    triggers->hotKeyGrabber().simulatePress(HotKeyCombination::controlShiftD);
    EXPECT_EQ(islandState(), "expanded");
    EXPECT_EQ(controller->currentAnchor(), IslandAnchor::floating({500, 500}));

    // The watcher's events arrive: a foreign drag's end starts the 0.6 s dismissal.
    watcher().simulateDragged({300, 300}, 0, 1, true);
    EXPECT_TRUE(appState->isFileDragActive());
    watcher().simulateMouseUp({300, 300}, 1);
    EXPECT_FALSE(appState->isFileDragActive());
    advance(800ms);
    EXPECT_EQ(islandState(), "hidden");

    // New content opens it again; a screen change rebuilds the zones.
    addToShelf();
    EXPECT_EQ(islandState(), "expanded");
    std::vector<ScreenSnapshot> two = oneScreen();
    ScreenSnapshot second = two[0];
    second.id = 2;
    second.frame = {1920, 0, 1280, 1024};
    second.visibleFrame = second.frame;
    two.push_back(second);
    ScreenGeometryDetector::addVirtualNotches(two);
    screenProvider->setScreens(two, YUpSpace(QRectF(0, 0, 1920, 1080)));
    EXPECT_EQ(controller->triggers().hotzonePanels().size(), 2u);
}

TEST_F(ControllerTriggersTest, AHotZoneOpensTheIslandThereOnceUntilItCloses) {
    enableAllZones();
    controller->start();
    ASSERT_EQ(controller->triggers().hotzonePanels().size(), 3u);
    EXPECT_EQ(controller->triggers().edgeZones().size(), 2u);
    screenProvider->setPointerLocation({960, 1079});
    drag(Kind::began, {900, 900});
    EXPECT_TRUE(hintShown());

    controller->triggers().hotzonePanels()[0]->dropView().onEnter();
    EXPECT_EQ(islandState(), "expanded");
    EXPECT_EQ(controller->currentAnchor(), IslandAnchor::notch(1));
    EXPECT_FALSE(hintShown());

    // Fully open: another zone does not move it.
    controller->triggers().hotzonePanels()[1]->dropView().onEnter();
    EXPECT_EQ(controller->currentAnchor(), IslandAnchor::notch(1));
}

// A drag whose pointer reached the top-centre strip before its window was there, and then stood still, is
// never told to that window by its source: the watcher's samples open the island all the same, once per
// visit.
TEST_F(ControllerTriggersTest, TheTopCentreStripIsFoundByTheDragsSamplesToo) {
    controller->start();
    drag(Kind::began, {960, 1080}); // begun in the strip: not until it has left it
    EXPECT_EQ(islandState(), "hidden");
    drag(Kind::moved, {960, 900});
    drag(Kind::moved, {950, 1079});
    EXPECT_EQ(islandState(), "expanded");
    EXPECT_EQ(controller->currentAnchor(), IslandAnchor::notch(1));

    // Put away, then the strip again without leaving it: nothing; left and entered again: open.
    controller->dismissTimers().dismiss(true);
    advance(300ms);
    ASSERT_EQ(islandState(), "hidden");
    drag(Kind::moved, {955, 1080});
    EXPECT_EQ(islandState(), "hidden");
    drag(Kind::moved, {700, 1080}); // beside the strip
    drag(Kind::moved, {1000, 1078});
    EXPECT_EQ(islandState(), "expanded");
}

TEST_F(ControllerTriggersTest, EdgeApproachArmsOnlyOutsideEveryBand) {
    enableAllZones();
    controller->start();
    // Begins inside the left band (32 px): not armed, so staying in the band opens nothing.
    drag(Kind::began, {10, 500});
    drag(Kind::moved, {20, 500});
    EXPECT_EQ(islandState(), "hidden");
    // Out of every band and back in: the island opens at the left edge.
    drag(Kind::moved, {300, 500});
    drag(Kind::moved, {20, 510});
    EXPECT_EQ(islandState(), "expanded");
    EXPECT_EQ(controller->currentAnchor(), IslandAnchor::leftEdge(1));
    EXPECT_EQ(frame().minX(), 0);

    // Folded away by Escape and hidden, then the band again without leaving it: nothing.
    controller->dismissTimers().dismiss(true);
    advance(300ms);
    ASSERT_EQ(islandState(), "hidden");
    drag(Kind::moved, {15, 500});
    EXPECT_EQ(islandState(), "hidden");
    // Leaving and entering the right band opens it there.
    drag(Kind::moved, {1000, 500});
    drag(Kind::moved, {1910, 500});
    EXPECT_EQ(controller->currentAnchor(), IslandAnchor::rightEdge(1));
}

// A session may begin only once the source has told its types (a slow owner keeps it waiting), when a quick
// hand is at the zone already and stands still there: the drag came from elsewhere, so it opens the island.
TEST_F(ControllerTriggersTest, ADragWhoseSessionBeginsAtAZoneOpensItThere) {
    enableAllZones();
    controller->start();
    struct Case {
        const char* name;
        Point pressed;
        Point begun;
        std::optional<IslandAnchor> expected;
    };
    const Case cases[] = {
        {"pressed mid-screen, begun at the right edge", {800, 500}, {1915, 500}, IslandAnchor::rightEdge(1)},
        {"pressed mid-screen, begun in the top-centre strip",
         {800, 500},
         {960, 1079},
         IslandAnchor::notch(1)},
        {"pressed at the right edge itself", {1912, 500}, {1915, 520}, std::nullopt},
        {"pressed in the top-centre strip itself", {960, 1079}, {965, 1079}, std::nullopt},
    };
    for (const Case& c : cases) {
        watcher().simulateButtonPressed(c.pressed);
        drag(Kind::began, c.begun);
        if (c.expected) {
            EXPECT_EQ(islandState(), "expanded") << c.name;
            EXPECT_EQ(controller->currentAnchor(), *c.expected) << c.name;
        } else {
            EXPECT_EQ(islandState(), "hidden") << c.name;
        }
        drag(Kind::ended, c.begun);
        watcher().simulateButtonsReleased(c.begun);
        controller->dismissTimers().dismiss(true);
        advance(1000ms);
        ASSERT_EQ(islandState(), "hidden") << c.name;
    }
}

TEST_F(ControllerTriggersTest, SilencedDragsOpenNothingButTheHotKeyAndContentStillDo) {
    struct Case {
        const char* name;
        std::function<void()> silence;
    };
    const Case cases[] = {
        {"paused", [&] { pauseTriggers(3600s); }},
        {"full screen", [&] { triggers->setFullScreen(true); }},
    };
    for (const Case& c : cases) {
        controller.reset();
        makeAppState();
        triggers->setFullScreen(false);
        makeController();
        enableAllZones();
        c.silence();
        controller->start();
        ASSERT_TRUE(controller->triggers().isSilenced()) << c.name;
        // While paused there are no zones at all; in full screen they are there but do nothing.
        EXPECT_EQ(controller->triggers().hotzonePanels().empty(),
                  appState->preferences().triggersPausedUntil.has_value())
            << c.name;

        drag(Kind::began, {900, 500});
        EXPECT_TRUE(controller->triggers().isSilencedForThisDrag()) << c.name;
        EXPECT_FALSE(hintShown()) << c.name;
        EXPECT_FALSE(controller->triggers().areHotzonesMapped())
            << c.name; // nothing to take a drop meant for the program
        drag(Kind::shake, {900, 500});
        drag(Kind::moved, {1000, 500});
        drag(Kind::moved, {1910, 500});
        for (HotzonePanel* zone : controller->triggers().hotzonePanels()) {
            zone->dropView().onEnter();
        }
        EXPECT_EQ(islandState(), "hidden") << c.name;
        drag(Kind::ended, {1910, 500});

        controller->triggers().hotKeyPressed();
        EXPECT_EQ(islandState(), "expanded") << c.name;
        controller->dismissTimers().dismiss(true);
        advance(300ms);
        addToShelf();
        EXPECT_EQ(islandState(), "expanded") << c.name << ": new content";
    }
}

TEST_F(ControllerTriggersTest, APausedDragOverTheFoldedTabLeavesItFolded) {
    controller->start();
    controller->show(IslandAnchor::notch(1), {960, 1079});
    addToShelf();
    controller->dismissTimers().collapse();
    advance(400ms);
    ASSERT_EQ(islandState(), "collapsed");
    IslandContainerView* container = controller->containerView();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(realFile("a.png").string()))});
    const QPoint onTab = container->islandRect().center();
    const QPoint tabCentre = controller->islandPanel()->islandFrame().center();
    screenProvider->setPointerLocation({double(tabCentre.x()), 1080.0 - tabCentre.y()});
    const auto enterTab = [&] {
        QDragEnterEvent enter(onTab, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(container, &enter);
        return enter.isAccepted();
    };

    // Paused: the tab refuses the drag and stays folded, whether the watcher saw the drag or not.
    pauseTriggers(3600s);
    EXPECT_FALSE(enterTab());
    EXPECT_EQ(islandState(), "collapsed");
    drag(Kind::began, {960, 900});
    drag(Kind::moved, {960, 1079});
    EXPECT_FALSE(enterTab());
    EXPECT_EQ(islandState(), "collapsed");
    drag(Kind::ended, {960, 1079});

    // Not paused: the drag unfolds it.
    setPreferences([](QuilloryPreferences& p) { p.triggersPausedUntil.reset(); });
    drag(Kind::began, {960, 900});
    EXPECT_TRUE(enterTab());
    EXPECT_EQ(islandState(), "expanded");
    QDragLeaveEvent leave;
    QApplication::sendEvent(container, &leave);
    drag(Kind::ended, {960, 1079});
}

TEST_F(ControllerTriggersTest, ZonesComeBackByThemselvesWhenAPauseRunsOut) {
    controller->start();
    pauseTriggers(3600s);
    EXPECT_TRUE(controller->triggers().hotzonePanels().empty());
    advance(3599s);
    EXPECT_TRUE(controller->triggers().hotzonePanels().empty());
    advance(2s);
    EXPECT_EQ(controller->triggers().hotzonePanels().size(), 1u);
    // And the pause no longer silences a drag.
    drag(Kind::began, {900, 500});
    EXPECT_FALSE(controller->triggers().isSilencedForThisDrag());
    drag(Kind::ended, {900, 500});

    // Paused, then the computer sleeps through the hour: the zones are back on waking, not an hour later.
    pauseTriggers(3600s);
    advance(1s);
    ASSERT_TRUE(controller->triggers().hotzonePanels().empty());
    sleepFor(2h);
    EXPECT_EQ(controller->triggers().hotzonePanels().size(), 1u);
}

TEST_F(ControllerTriggersTest, WigglesOfForeignAndOwnDrags) {
    controller->start();
    // A global wiggle shows the island floating at the wiggle.
    drag(Kind::began, {400, 400});
    drag(Kind::shake, {420, 400});
    EXPECT_EQ(controller->currentAnchor(), IslandAnchor::floating({420, 400}));

    // While it is fully open at the notch, an own-drag wiggle does not move it; a global wiggle does.
    controller->show(IslandAnchor::notch(1), {960, 1079});
    controller->triggers().handleOwnDrag(IslandController::OwnDragPhase::began, {700, 300});
    ownWiggle(300);
    EXPECT_EQ(controller->currentAnchor(), IslandAnchor::notch(1));
    controller->triggers().handleOwnDrag(IslandController::OwnDragPhase::ended, {700, 300});
    drag(Kind::shake, {700, 300});
    EXPECT_EQ(controller->presentation().style().kind(), IslandStyle::Kind::floating);
    EXPECT_EQ(frame().minX(), 724) << "the wiggled island stayed at the top centre";

    // Hidden, an own-drag wiggle shows it once per drag, even after shaking was turned off mid-drag.
    controller->dismissTimers().dismiss(true);
    advance(300ms);
    ASSERT_EQ(islandState(), "hidden");
    controller->triggers().handleOwnDrag(IslandController::OwnDragPhase::began, {700, 300});
    setPreferences([](QuilloryPreferences& p) { p.shakeSensitivity = ShakeSensitivity::off; });
    ownWiggle(300);
    EXPECT_EQ(islandState(), "expanded");
    EXPECT_EQ(controller->currentAnchor().kind(), IslandAnchor::Kind::floating);
    controller->triggers().handleOwnDrag(IslandController::OwnDragPhase::ended, {700, 300});
    EXPECT_FALSE(appState->isFileDragActive());
    advance(800ms);
    EXPECT_EQ(islandState(), "hidden");

    // The next own drag starts with shaking off: no wiggle opens it.
    controller->triggers().handleOwnDrag(IslandController::OwnDragPhase::began, {700, 300});
    ownWiggle(300);
    EXPECT_EQ(islandState(), "hidden");
}

TEST_F(ControllerTriggersTest, EveryWiggleOfADragBringsTheIslandBackWhenItIsNotShown) {
    controller->start();
    double t = 0;
    watchedWiggle(500, t);
    ASSERT_EQ(islandState(), "expanded");
    EXPECT_EQ(controller->currentAnchor(), IslandAnchor::floating({400, 500}));

    // Put away with the button still held: the next wiggle of the same drag brings it back where it happens.
    controller->dismissTimers().dismiss(true);
    advance(300ms);
    ASSERT_EQ(islandState(), "hidden");
    watchedWiggle(300, t);
    EXPECT_EQ(islandState(), "expanded");
    EXPECT_EQ(controller->currentAnchor(), IslandAnchor::floating({400, 300}));
    // Fading out: a wiggle keeps it.
    controller->dismissTimers().dismiss(true);
    ASSERT_EQ(islandState(), "hiding");
    watchedWiggle(300, t);
    advance(300ms);
    EXPECT_EQ(islandState(), "expanded");
    watcher().simulateMouseUp({400, 300}, 1);
    advance(800ms);
    EXPECT_EQ(islandState(), "hidden");

    // A drag of the island's own results, likewise.
    controller->triggers().handleOwnDrag(IslandController::OwnDragPhase::began, {700, 300});
    ownWiggle(300);
    ASSERT_EQ(islandState(), "expanded");
    controller->dismissTimers().dismiss(true);
    advance(300ms);
    ownWiggle(300);
    EXPECT_EQ(islandState(), "expanded");
}

TEST_F(ControllerTriggersTest, AnIslandStaysWhileTheDragGoesOnNearIt) {
    controller->start();
    double t = 0;
    watchedWiggle(500, t); // floating at (424, 446, 600, 108)
    ASSERT_EQ(islandState(), "expanded");

    // Into the island and out again, then on within 200 px of its edge: it stays.
    dragThroughIsland();
    for (const Point p : {Point{300, 500}, Point{700, 700}, Point{1100, 300}, Point{250, 500}}) {
        watchedDrag(p, t += 0.05);
        advance(1500ms);
        t += 1.5;
        EXPECT_EQ(islandState(), "expanded") << p.x << ", " << p.y;
    }
    // Farther away it goes, about half a second later.
    watchedDrag({150, 500}, t += 0.05);
    advance(1100ms);
    t += 1.1;
    EXPECT_NE(islandState(), "expanded");
    advance(300ms);
    t += 0.3;
    EXPECT_EQ(islandState(), "hidden");

    // Once the drag has ended nothing holds an empty island, near or not.
    watchedWiggle(500, t);
    ASSERT_EQ(islandState(), "expanded");
    dragThroughIsland();
    watchedDrag({300, 500}, t += 0.05);
    watcher().simulateMouseUp({300, 500}, 1);
    advance(610ms);
    EXPECT_EQ(islandState(), "hiding");
}

TEST_F(ControllerTriggersTest, ADragTheWatcherNeverSawIsSilencedOnlyByItsOwnMoment) {
    controller->start();
    // A drag inside a full-screen program is silenced...
    triggers->setFullScreen(true);
    drag(Kind::began, {900, 500});
    ASSERT_TRUE(controller->triggers().isSilencedForThisDrag());
    drag(Kind::ended, {900, 500});
    // ...but the next drag, which the watcher never saw, reaches the top centre after the program left
    // full screen: it opens the island.
    triggers->setFullScreen(false);
    ASSERT_EQ(controller->triggers().hotzonePanels().size(), 1u);
    controller->triggers().hotzonePanels()[0]->dropView().onEnter();
    EXPECT_EQ(islandState(), "expanded");
    EXPECT_EQ(controller->currentAnchor(), IslandAnchor::notch(1));

    // And an unseen drag inside a full-screen program is silenced by that.
    controller->dismissTimers().dismiss(true);
    advance(300ms);
    triggers->setFullScreen(true);
    controller->triggers().hotzonePanels()[0]->dropView().onEnter();
    EXPECT_EQ(islandState(), "hidden");
}

TEST_F(ControllerTriggersTest, TheHotKeyTogglesTheIsland) {
    controller->start();
    controller->triggers().hotKeyPressed();
    EXPECT_EQ(islandState(), "expanded");
    controller->triggers().hotKeyPressed(); // empty: hides
    EXPECT_EQ(islandState(), "hiding");
    advance(300ms);

    controller->triggers().hotKeyPressed();
    addToShelf();
    advance(500ms);
    const Rect before = frame();
    controller->triggers().hotKeyPressed(); // with content: folds
    EXPECT_EQ(islandState(), "collapsed");
    advance(500ms);
    screenProvider->setPointerLocation({1500, 200});
    // Folded, it rests at the top centre; the hot key opens it by the pointer, floating.
    EXPECT_EQ(frame().minX(), 850);
    controller->triggers().hotKeyPressed();
    EXPECT_EQ(islandState(), "expanded");
    EXPECT_EQ(controller->presentation().style().kind(), IslandStyle::Kind::floating);
    EXPECT_EQ(frame().minX(), 1500 - 24 - 600); // left of the pointer: there is no room on its right
    EXPECT_EQ(frame().midY(), 200);
    EXPECT_NE(frame().minX(), before.minX());
}

TEST_F(ControllerTriggersTest, WhereThePointerIsNotKnownTheHotKeyOpensTheIslandAtTheTopCentre) {
    controller->start();
    // Over a Wayland window on a desktop that does not report the pointer: X saw it last far to the right.
    screenProvider->setPointerLocation({1500, 200});
    screenProvider->setPointerKnown(false);
    controller->triggers().hotKeyPressed();
    EXPECT_EQ(islandState(), "expanded");
    EXPECT_EQ(controller->presentation().style().kind(), IslandStyle::Kind::notch);
    EXPECT_EQ(frame().midX(), 960);
    controller->triggers().hotKeyPressed();
    advance(300ms);

    screenProvider->setPointerKnown(true);
    controller->triggers().hotKeyPressed();
    EXPECT_EQ(controller->presentation().style().kind(), IslandStyle::Kind::floating);
    EXPECT_EQ(frame().midY(), 200);
}

TEST_F(ControllerTriggersTest, AClickOutsideTheOpenIslandFoldsIt) {
    controller->start();
    addToShelf();
    controller->showAtPointer(); // by (500, 500): the island spans x 524 to 1124
    advance(500ms);
    const auto click = [&](Point pressed, Point released) {
        watcher().simulateButtonPressed(pressed);
        watcher().simulateButtonsReleased(released);
        settle();
    };
    // On the island itself, or pressed outside and released on it: nothing.
    click({600, 500}, {600, 500});
    EXPECT_EQ(islandState(), "expanded");
    click({100, 100}, {600, 500});
    EXPECT_EQ(islandState(), "expanded");
    // A press that becomes a drag is no click.
    watcher().simulateButtonPressed({100, 100});
    watchedDrag({100, 100}, 1.0);
    watchedDrag({160, 100}, 1.1);
    watcher().simulateMouseUp({160, 100}, 1);
    watcher().simulateButtonsReleased({160, 100});
    settle();
    EXPECT_EQ(islandState(), "expanded");
    // Pinned, it stays.
    appState->setPinned(true);
    click({100, 100}, {100, 100});
    EXPECT_EQ(islandState(), "expanded");
    appState->setPinned(false);
    // A click on the desktop or another window: with content it folds, empty it goes.
    click({100, 100}, {102, 101});
    EXPECT_EQ(islandState(), "collapsed");
    appState->clearShelf();
    settle();
    advance(2000ms);
    controller->showAtPointer();
    advance(500ms);
    click({1500, 900}, {1500, 900});
    EXPECT_EQ(islandState(), "hiding");

    // The press that summoned it (a menu entry chosen) was made before it opened: its release leaves it.
    advance(500ms);
    watcher().simulateButtonPressed({100, 100});
    controller->showAtPointer();
    watcher().simulateButtonsReleased({100, 100});
    settle();
    EXPECT_EQ(islandState(), "expanded");
}

TEST_F(ControllerTriggersTest, TheIslandsKeysAreTakenOnlyWhileThePointerIsOnIt) {
    const HotKeyCombination space{0x20, 0};
    const HotKeyCombination shiftSpace{0x20, HotKeyCombination::shift};
    const HotKeyCombination escape{0xff1b, 0};
    controller->start();
    addToShelf("shot.png");
    advance(500ms);
    ASSERT_EQ(islandState(), "expanded");
    // The pointer elsewhere: Space and Escape belong to the program that has the keyboard.
    EXPECT_FALSE(controller->triggers().holdsIslandKeys());
    triggers->hotKeyGrabber().simulatePress(space);
    EXPECT_FALSE(preview.isVisible());

    // On the island: Space previews and closes the preview, with Shift too, without the keyboard.
    controller->dismissTimers().pointerInside(true);
    EXPECT_TRUE(controller->triggers().holdsIslandKeys());
    triggers->hotKeyGrabber().simulatePress(space);
    ASSERT_TRUE(preview.isVisible());
    EXPECT_EQ(preview.shown().front().filename(), "shot.png");
    triggers->hotKeyGrabber().simulatePress(shiftSpace);
    EXPECT_FALSE(preview.isVisible());
    EXPECT_FALSE(controller->islandPanel()->hasKeyboard());

    // Off it again: given back.
    controller->dismissTimers().pointerInside(false);
    EXPECT_FALSE(controller->triggers().holdsIslandKeys());
    triggers->hotKeyGrabber().simulatePress(space);
    EXPECT_FALSE(preview.isVisible());

    // Escape on it folds it, and the keys go with it.
    controller->dismissTimers().pointerInside(true);
    triggers->hotKeyGrabber().simulatePress(escape);
    EXPECT_EQ(islandState(), "collapsed");
    EXPECT_FALSE(controller->triggers().holdsIslandKeys());
}

TEST_F(ControllerTriggersTest, AnIslandShownByTheHotKeyGoesIdleAndHearsEscape) {
    const HotKeyCombination escape{0xff1b, 0};
    controller->start();
    // Empty: Escape puts it away, wherever the keyboard and the pointer are.
    controller->triggers().hotKeyPressed();
    EXPECT_EQ(islandState(), "expanded");
    triggers->hotKeyGrabber().simulatePress(escape);
    EXPECT_EQ(islandState(), "hiding");
    advance(500ms);
    // Left alone with the pointer elsewhere: it goes after the idle delay.
    controller->triggers().hotKeyPressed();
    advance(5990ms);
    EXPECT_EQ(islandState(), "expanded");
    advance(20ms);
    EXPECT_EQ(islandState(), "hiding");
    EXPECT_FALSE(controller->triggers().holdsIslandKeys());
    advance(500ms);

    // With content it folds after the same delay.
    addToShelf();
    advance(7000ms);
    ASSERT_EQ(islandState(), "collapsed");
    controller->triggers().hotKeyPressed();
    EXPECT_EQ(islandState(), "expanded");
    advance(5990ms);
    EXPECT_EQ(islandState(), "expanded");
    advance(20ms);
    EXPECT_EQ(islandState(), "collapsed");
}

TEST_F(ControllerTriggersTest, TheHintPointsAtTheNearestZone) {
    enableAllZones();
    controller->start();
    // Near the top centre: a 144 × 6 bar under the notch zone, grown by 8 for its glow.
    drag(Kind::began, {960, 1000});
    ASSERT_TRUE(hintShown());
    EXPECT_EQ(hintFrame(), QRect(960 - 72 - 8, 2 - 8, 144 + 16, 6 + 16));
    EXPECT_FALSE(controller->triggers().hintPanel().hintView().isVertical());
    // It breathes in, out and in again, then rests bright: a drag held still animates nothing.
    MagneticHintView& view = controller->triggers().hintPanel().hintView();
    EXPECT_TRUE(view.isBreathing());
    advance(2000ms);
    EXPECT_TRUE(view.isBreathing());
    advance(800ms);
    EXPECT_FALSE(view.isBreathing());
    EXPECT_EQ(view.breathe(), 1.0);
    EXPECT_FALSE(animationClock.isActive());
    // Near the left edge: a 6 × 72 bar along it at the pointer's height.
    drag(Kind::moved, {100, 540});
    EXPECT_EQ(hintFrame(), QRect(-8, 1080 - 540 - 36 - 8, 6 + 16, 72 + 16));
    EXPECT_TRUE(controller->triggers().hintPanel().hintView().isVertical());
    // Gone when the drag ends; not shown over an open island.
    drag(Kind::ended, {100, 540});
    EXPECT_FALSE(hintShown());
    controller->show(IslandAnchor::floating({500, 500}), {500, 500});
    drag(Kind::began, {100, 540});
    EXPECT_FALSE(hintShown());
}

TEST_F(ControllerTriggersTest, PreferenceChangesRebuildWhatTheyConcern) {
    controller->start();
    ASSERT_EQ(controller->triggers().hotzonePanels().size(), 1u);
    enableAllZones();
    EXPECT_EQ(controller->triggers().hotzonePanels().size(), 3u);

    setPreferences([](QuilloryPreferences& p) { p.globalHotkeyEnabled = false; });
    EXPECT_FALSE(controller->triggers().hasHotKey());
    EXPECT_EQ(triggers->hotKeys().registeredCount(), 0u);
    // Turned on while another program holds the key: a warning for 3.5 s.
    triggers->hotKeyGrabber().setRefusing(true);
    setPreferences([](QuilloryPreferences& p) { p.globalHotkeyEnabled = true; });
    EXPECT_FALSE(controller->triggers().hasHotKey());
    ASSERT_TRUE(appState->banner().has_value());
    EXPECT_EQ(appState->banner()->text, "Ctrl+Shift+D is already used by another app.");
    EXPECT_EQ(appState->banner()->style, IslandBanner::Style::warning);
    advance(3400ms);
    EXPECT_TRUE(appState->banner().has_value());
    advance(200ms);
    EXPECT_FALSE(appState->banner().has_value());

    // Taken by another program after it was ours: the same warning, and the key is no longer counted.
    triggers->hotKeyGrabber().setRefusing(false);
    setPreferences([](QuilloryPreferences& p) { p.globalHotkeyEnabled = false; });
    setPreferences([](QuilloryPreferences& p) { p.globalHotkeyEnabled = true; });
    ASSERT_TRUE(controller->triggers().hasHotKey());
    EXPECT_FALSE(appState->banner().has_value());
    triggers->hotKeyGrabber().simulateLoss(HotKeyCombination::controlShiftD);
    EXPECT_FALSE(controller->triggers().hasHotKey());
    EXPECT_EQ(triggers->hotKeys().registeredCount(), 0u);
    ASSERT_TRUE(appState->banner().has_value());
    EXPECT_EQ(appState->banner()->text, "Ctrl+Shift+D is already used by another app.");
}

TEST_F(ControllerTriggersTest, EmptyingDuringADragOverTheIslandSchedulesNothing) {
    controller->start();
    controller->show(IslandAnchor::floating({500, 500}), {500, 500});
    addToShelf();
    appState->setDragOverIsland(true);
    appState->clearIsland();
    settle();
    advance(3000ms);
    EXPECT_EQ(islandState(), "expanded");
}

// After a drop, or when the pointer jumps away, X may send the island no crossing event, so the controller
// looks at the pointer itself.
TEST_F(ControllerTriggersTest, ThePointerIsCheckedAgainstTheIslandWhenADragEndsOrItJumpsAway) {
    controller->start();
    controller->show(IslandAnchor::floating({500, 500}), {500, 500}); // frame (524, 446, 600, 108)
    addToShelf();
    screenProvider->setPointerLocation({700, 500});
    controller->dismissTimers().pointerInside(true);
    advance(7000ms);
    EXPECT_EQ(islandState(), "expanded");
    // Gone without a leave: the island folds after the idle delay all the same.
    screenProvider->setPointerLocation({100, 100});
    advance(200ms);
    EXPECT_FALSE(controller->dismissTimers().isMouseInside());
    advance(6100ms);
    EXPECT_EQ(islandState(), "collapsed");

    // Unfolded again (where its tab rests), with a drag over it.
    controller->show(IslandAnchor::floating({500, 500}), {500, 500});
    advance(500ms);
    const Point over{frame().midX(), frame().midY()};
    screenProvider->setPointerLocation(over);
    controller->dismissTimers().pointerInside(true);

    // The drag ends with the pointer over the island: it stays "inside", followed until it leaves.
    drag(Kind::ended, over);
    EXPECT_TRUE(controller->dismissTimers().isMouseInside());
    advance(7000ms);
    EXPECT_EQ(islandState(), "expanded");
    screenProvider->setPointerLocation({100, 100});
    advance(200ms);
    EXPECT_FALSE(controller->dismissTimers().isMouseInside());
    advance(6100ms);
    EXPECT_EQ(islandState(), "collapsed");

    // Ended with the pointer already elsewhere: the collapse starts at once.
    controller->show(IslandAnchor::floating({500, 500}), {500, 500});
    controller->dismissTimers().pointerInside(true);
    drag(Kind::ended, {100, 100});
    EXPECT_FALSE(controller->dismissTimers().isMouseInside());
}

} // namespace
} // namespace quillory::island::test
