// SPDX-License-Identifier: GPL-3.0-or-later
// Showing and placing the island: which screen and look, where the panel lands for every anchor, how it moves
// when it is shown again, and the windows' own settings.
#include "ControllerFixture.h"

#include <QWindow>

#include <gtest/gtest.h>

namespace quillory::island::test {
namespace {

using namespace std::chrono_literals;

class ControllerShowTest : public ControllerFixture {};

TEST_F(ControllerShowTest, PlacesTheIslandAtEveryAnchor) {
    // Screen 1: 1920 × 1080 at the origin, top bar 32. Pointer at (500, 500); y grows upwards.
    struct Case {
        const char* name;
        IslandAnchor anchor;
        Point point;
        IslandStyle::Kind look;
        Rect expected;
    };
    const Case cases[] = {
        // Hangs from the top edge over the top bar, centred on the virtual notch: 600 × (24 + 108).
        {"notch", IslandAnchor::notch(1), {960, 1079}, IslandStyle::Kind::notch, {660, 948, 600, 132}},
        // Against the left edge, centred on the pointer's height: 96 × 470 while empty.
        {"left edge", IslandAnchor::leftEdge(1), {0, 500}, IslandStyle::Kind::side, {0, 265, 96, 470}},
        {"right edge",
         IslandAnchor::rightEdge(1),
         {1919, 500},
         IslandStyle::Kind::side,
         {1824, 265, 96, 470}},
        // 24 px right of the point, centred on its height.
        {"floating",
         IslandAnchor::floating({300, 700}),
         {300, 700},
         IslandStyle::Kind::floating,
         {324, 646, 600, 108}},
        // Too close to the right edge: it goes to the left of the point instead.
        {"floating near the right edge",
         IslandAnchor::floating({1800, 700}),
         {1800, 700},
         IslandStyle::Kind::floating,
         {1176, 646, 600, 108}},
        // Close to the bottom: kept inside the usable area.
        {"floating near the bottom",
         IslandAnchor::floating({300, 10}),
         {300, 10},
         IslandStyle::Kind::floating,
         {324, 0, 600, 108}},
        // The anchor's screen is gone: the screen under the point, with the anchor's look.
        {"notch of a screen that is gone",
         IslandAnchor::notch(77),
         {960, 1079},
         IslandStyle::Kind::notch,
         {660, 948, 600, 132}},
    };
    for (const Case& c : cases) {
        makeController();
        controller->show(c.anchor, c.point);
        EXPECT_EQ(controller->presentation().style().kind(), c.look) << c.name;
        EXPECT_EQ(frame(), c.expected) << c.name;
        // The window lands there at once (no animation while it was hidden) and comes up.
        const QRect qt = controller->islandPanel()->islandFrame();
        EXPECT_EQ(qt, QRect(static_cast<int>(c.expected.x), static_cast<int>(1080 - c.expected.maxY()),
                            static_cast<int>(c.expected.width), static_cast<int>(c.expected.height)))
            << c.name;
        EXPECT_TRUE(controller->islandPanel()->isVisible()) << c.name;
        EXPECT_TRUE(controller->presentation().isShown()) << c.name;
        EXPECT_TRUE(appState->isIslandShown()) << c.name;
    }
}

TEST_F(ControllerShowTest, NotchInsetFollowsTheScreensTopBand) {
    std::vector<ScreenSnapshot> screens = oneScreen();
    screens[0].safeAreaTop = 32;
    screenProvider->setScreens(screens, YUpSpace(QRectF(0, 0, 1920, 1080)));
    controller->show(IslandAnchor::notch(1), {960, 1079});
    EXPECT_EQ(controller->presentation().style().topInset(), 32);
    EXPECT_EQ(frame().height, 32 + 108);

    screenProvider->setScreens(oneScreen(), YUpSpace(QRectF(0, 0, 1920, 1080)));
    makeController();
    controller->show(IslandAnchor::notch(1), {960, 1079});
    EXPECT_EQ(controller->presentation().style().topInset(), 24);
}

TEST_F(ControllerShowTest, WithoutScreensShowOnlyStopsTheTimers) {
    controller->show(IslandAnchor::floating({500, 500}), {500, 500});
    controller->dismissTimers().dismiss(true);
    EXPECT_EQ(islandState(), "hiding");
    screenProvider->setScreens({});
    controller->show(IslandAnchor::floating({500, 500}), {500, 500});
    // The pending order-out was cancelled, nothing else happened.
    advance(1000ms);
    EXPECT_EQ(islandState(), "hiding");
    EXPECT_FALSE(controller->presentation().isShown());
}

TEST_F(ControllerShowTest, AVisibleIslandShownAgainKeepsItsTopLeftCornerAndSlides) {
    controller->show(IslandAnchor::floating({300, 700}), {300, 700});
    EXPECT_EQ(frame(), (Rect{324, 646, 600, 108}));

    // Shown again elsewhere with more content: same top-left corner, new size, moving over 0.24 s.
    addToShelf();
    controller->show(IslandAnchor::floating({1500, 200}), {1500, 200});
    EXPECT_EQ(frame().minX(), 324);
    EXPECT_EQ(frame().maxY(), 754);
    EXPECT_EQ(frame().height, 108 + 196);
    advance(100ms);
    EXPECT_LT(controller->islandPanel()->islandFrame().height(), 108 + 196);
    advance(200ms);
    EXPECT_EQ(controller->islandPanel()->islandFrame(), QRect(324, 1080 - 754, 600, 304));

    // An island open at the top centre and wiggled for comes to the pointer, as from its tab.
    makeController();
    controller->show(IslandAnchor::notch(1), {960, 1079});
    controller->show(IslandAnchor::floating({100, 400}), {100, 400});
    EXPECT_EQ(controller->presentation().style().kind(), IslandStyle::Kind::floating);
    EXPECT_EQ(frame().minX(), 124);
    EXPECT_EQ(frame().midY(), 400);
}

TEST_F(ControllerShowTest, AFloatingIslandLeavesTheKeepClearAreasFreeAsItGrows) {
    // A button at (400, 400)-(600, 440) in Qt coordinates: y-up 640 to 680.
    controller->setKeepClear([] { return std::vector<QRect>{QRect(400, 400, 200, 40)}; });
    controller->show(IslandAnchor::floating({300, 700}), {300, 700});
    EXPECT_EQ(frame(), (Rect{324, 692, 600, 108})); // moved up from 646 to clear it by 12
    EXPECT_FALSE(controller->islandPanel()->islandFrame().intersects(QRect(400, 400, 200, 40)));

    // Grown by the shelf below its top-left corner, it would cover the button again: it moves off it.
    addToShelf();
    advance(400ms);
    EXPECT_FALSE(frame().intersects(Rect{400, 640, 200, 40}));
    EXPECT_FALSE(controller->islandPanel()->islandFrame().intersects(QRect(400, 400, 200, 40)));

    // Other looks stay where they belong.
    controller->show(IslandAnchor::notch(1), {960, 1079});
    EXPECT_EQ(frame().maxY(), 1080);
}

TEST_F(ControllerShowTest, TheIslandWidensForItsCardsWithinTheScreen) {
    controller->start();
    addToShelf();
    controller->show(IslandAnchor::notch(1), {960, 1079});
    advance(400ms);
    // The card row as it would measure four cards, then a dozen.
    appState->setCardRowContentWidth(726);
    advance(400ms);
    EXPECT_EQ(frame().width, 726);
    EXPECT_EQ(frame().midX(), 960); // still centred under the top centre
    appState->setCardRowContentWidth(3000);
    advance(400ms);
    EXPECT_EQ(frame().width, 1920 - 2 * 24);
    // Folded, the tab keeps its own width; emptied, it is back to the usual width.
    controller->dismissTimers().collapse();
    advance(400ms);
    EXPECT_EQ(frame().width, 220);
    controller->dismissTimers().expand();
    appState->clearShelf();
    settle();
    advance(400ms);
    EXPECT_EQ(frame().width, 600);
}

TEST_F(ControllerShowTest, AFloatingIslandFoldsAtTheTopCentreAndUnfoldsWithoutASpring) {
    controller->show(IslandAnchor::floating({500, 500}), {500, 500});
    addToShelf();
    controller->dismissTimers().collapse();
    advance(400ms);
    ASSERT_EQ(islandState(), "collapsed");
    // Its tab rests at the top centre of the screen, not over whatever lay beside the pointer, and hangs
    // below the desktop's top bar (32 px here), not over it.
    EXPECT_EQ(controller->currentAnchor(), IslandAnchor::notch(1));
    EXPECT_EQ(controller->islandPanel()->islandFrame(), QRect(850, 32, 220, 30));

    std::vector<std::optional<Timing>> collapseTimings;
    std::vector<std::optional<Timing>> shownTimings;
    QObject::connect(&controller->presentation(), &IslandPresentation::collapsedChanged,
                     [&](bool) { collapseTimings.push_back(controller->presentation().changeAnimation()); });
    QObject::connect(&controller->presentation(), &IslandPresentation::shownChanged,
                     [&](bool) { shownTimings.push_back(controller->presentation().changeAnimation()); });
    controller->show(IslandAnchor::floating({500, 500}), {500, 500});
    ASSERT_EQ(collapseTimings.size(), 1u);
    EXPECT_FALSE(collapseTimings[0].has_value());
    EXPECT_TRUE(shownTimings.empty()); // it was shown already
    EXPECT_EQ(islandState(), "expanded");
    // By the point it was brought back to, not where its tab rested.
    EXPECT_EQ(frame().minX(), 524);
    // The panel grows back to the expanded frame over 0.24 s.
    EXPECT_EQ(controller->islandPanel()->islandFrame().height(), 30);
    advance(300ms);
    EXPECT_EQ(controller->islandPanel()->islandFrame().height(), 108 + 196);
}

TEST_F(ControllerShowTest, AHiddenIslandSpringsInAndFadesOut) {
    std::vector<std::pair<bool, std::optional<Timing>>> changes;
    QObject::connect(&controller->presentation(), &IslandPresentation::shownChanged, [&](bool shown) {
        changes.emplace_back(shown, controller->presentation().changeAnimation());
    });
    controller->show(IslandAnchor::floating({500, 500}), {500, 500});
    controller->dismissTimers().dismiss(true);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[0].first);
    EXPECT_TRUE(changes[0].second->isSpring());
    EXPECT_FALSE(changes[1].first);
    EXPECT_FALSE(changes[1].second->isSpring());
    EXPECT_DOUBLE_EQ(std::get<Curve>(changes[1].second->motion).duration, 0.16);
    // The shadow is on while shown and off from the moment it hides.
    EXPECT_FALSE(controller->islandPanel()->hasShadow());
}

TEST_F(ControllerShowTest, WindowsTakeNoFocusAndBypassTheWindowManager) {
    controller->start();
    controller->show(IslandAnchor::notch(1), {960, 1079});
    drag(DragSessionTracker::Event::Kind::began, {200, 200});
    ASSERT_FALSE(controller->triggers().hotzonePanels().empty());

    const Qt::WindowFlags common =
        Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint;
    const QWidget* island = controller->islandPanel();
    const QWidget* zone = controller->triggers().hotzonePanels().front();
    const QWidget* hint = &controller->triggers().hintPanel();
    for (const QWidget* window : {island, zone, hint}) {
        EXPECT_EQ(window->windowFlags() & common, common);
        // Plain windows: a tool window would name a transient parent that window managers reject.
        EXPECT_EQ(window->windowType(), Qt::Window);
        if (window->windowHandle() != nullptr) {
            EXPECT_EQ(window->windowHandle()->transientParent(), nullptr);
        }
        EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    }
    // The island may take the keyboard (when clicked); the zones and the hint never do.
    EXPECT_FALSE(island->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(zone->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(hint->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(hint->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_FALSE(zone->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(island->acceptDrops());
    EXPECT_FALSE(island->isActiveWindow());
    // Never active, the island still shows its buttons' tooltips.
    EXPECT_TRUE(island->testAttribute(Qt::WA_AlwaysShowToolTips));
}

} // namespace
} // namespace quillory::island::test
