// SPDX-License-Identifier: GPL-3.0-or-later
#include "EdgeApproachTracker.h"
#include "IslandLayout.h"
#include "ScreenGeometryDetector.h"

#include <gtest/gtest.h>

using namespace quillory;
namespace geo = ScreenGeometryDetector;

namespace {

// A 1440 x 900 screen with a 24-point top bar and, by default, no dock.
ScreenSnapshot screen(std::uint32_t id, Rect frame, Rect visible = {}) {
    if (visible == Rect{}) {
        visible = {frame.x, frame.y, frame.width, frame.height - 24};
    }
    return {id, frame, visible, 0, std::nullopt, std::nullopt};
}

ScreenSnapshot withHousing(ScreenSnapshot s, Rect left, Rect right, double top = 32) {
    s.safeAreaTop = top;
    s.auxiliaryTopLeftArea = left;
    s.auxiliaryTopRightArea = right;
    return s;
}

const Rect kMain{0, 0, 1440, 900};

} // namespace

TEST(ScreenGeometry, NotchRect) {
    const Rect left{0, 868, 620, 32};
    const Rect right{820, 868, 620, 32};
    EXPECT_EQ(geo::notchRect(withHousing(screen(1, kMain), left, right)), (Rect{620, 868, 200, 32}));
    EXPECT_FALSE(geo::notchRect(withHousing(screen(1, kMain), left, right, 0)));
    auto oneArea = withHousing(screen(1, kMain), left, right);
    oneArea.auxiliaryTopRightArea.reset();
    EXPECT_FALSE(geo::notchRect(oneArea));
    EXPECT_FALSE(geo::notchRect(withHousing(screen(1, kMain), left, {620, 868, 820, 32}))); // touching: gap 0

    // Areas given relative to a screen at (1440, 200) are shifted by its origin.
    const auto second = withHousing(screen(2, {1440, 200, 1440, 900}), left, right);
    EXPECT_EQ(geo::notchRect(second), (Rect{2060, 1068, 200, 32}));
    // Without a housing, no notch zone whatever the preference, and the notch island centres on the top edge.
    EXPECT_TRUE(geo::hotzones(screen(1, kMain), {true, false, false}).empty());
    EXPECT_EQ(IslandLayout::frame(IslandAnchor::notch(1), {400, 100}, screen(1, kMain), {}),
              (Rect{520, 800, 400, 100}));
}

TEST(ScreenGeometry, VirtualNotchOnEveryScreen) {
    // Main screen, one to its right, and one stacked on top of the right one.
    std::vector<ScreenSnapshot> screens{screen(1, kMain), screen(2, {1440, 0, 1920, 1080}),
                                        screen(3, {1440, 1080, 1920, 1080})};
    geo::addVirtualNotches(screens);
    EXPECT_EQ(geo::notchRect(screens[0]), (Rect{620, 898, 200, 2}));
    // Screen 3 lies above screen 2's top centre: screen 2's band lies below the shared edge, deep enough for a
    // drag moving up to pass through it.
    EXPECT_EQ(geo::notchRect(screens[1]), (Rect{2300, 1068, 200, 12}));
    EXPECT_EQ(geo::notchRect(screens[2]), (Rect{2300, 2158, 200, 2}));
    EXPECT_EQ(geo::hotzones(screens[1], {true, false, false}),
              (std::vector<Hotzone>{{HotzoneKind::notch, 2, {2300, 1068, 200, 12}}}));
    // A screen above that leaves the band free (placed off to one side) does not move it.
    std::vector<ScreenSnapshot> offset{screen(1, {0, 0, 1920, 1080}), screen(2, {1100, 1080, 1920, 1080})};
    geo::addVirtualNotches(offset);
    EXPECT_EQ(geo::notchRect(offset[0]), (Rect{860, 1078, 200, 2}));

    // The default preferences (notch on, edges off) then give one working zone per such screen, and the
    // island sits flush with the top edge, centred on the band.
    EXPECT_EQ(geo::hotzones(screens[0], QuilloryPreferences().triggerZones),
              (std::vector<Hotzone>{{HotzoneKind::notch, 1, {620, 898, 200, 2}}}));
    EXPECT_EQ(IslandLayout::frame(IslandAnchor::notch(1), {400, 100}, screens[0], {}),
              (Rect{520, 800, 400, 100}));
}

TEST(ScreenGeometry, EdgeZonesFollowTheDock) {
    struct Case {
        const char* name;
        Rect visible;
        bool left;
        bool right;
    };
    const Case cases[] = {
        {"dock at the bottom", {0, 70, 1440, 806}, true, true},
        {"dock on the left", {80, 0, 1360, 876}, false, true},
        {"dock on the right", {0, 0, 1360, 876}, true, false},
        {"half a point in still counts as no dock", {0.5, 0, 1439, 876}, true, true},
        {"just over half a point in is a dock", {0.6, 0, 1438.8, 876}, false, false},
    };
    for (const auto& c : cases) {
        const auto zones = geo::hotzones(screen(1, kMain, c.visible), {false, true, true});
        std::vector<Hotzone> expected;
        const double height = c.visible.height - 16;
        if (c.left) {
            expected.push_back({HotzoneKind::leftEdge, 1, {0, c.visible.y + 8, 2, height}});
        }
        if (c.right) {
            expected.push_back({HotzoneKind::rightEdge, 1, {1438, c.visible.y + 8, 2, height}});
        }
        EXPECT_EQ(zones, expected) << c.name;
    }
    // A visible frame of 16 points or less gives zones of height 0.
    const auto flat = geo::hotzones(screen(1, kMain, {0, 0, 1440, 16}), {false, true, false});
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_EQ(flat[0].rect.height, 0);
}

TEST(ScreenGeometry, ScreenContaining) {
    const std::vector<ScreenSnapshot> screens{screen(1, kMain), screen(2, {1440, 0, 1440, 900})};
    EXPECT_EQ(geo::screenContaining({1439.9, 10}, screens)->id, 1u);
    EXPECT_EQ(geo::screenContaining({1440, 10}, screens)->id, 2u);  // maximum edges belong to the next screen
    EXPECT_EQ(geo::screenContaining({2000, 950}, screens)->id, 2u); // above: the nearest
    // Below both, exactly as far from each: the first in the list.
    const std::vector<ScreenSnapshot> apart{screen(1, {0, 0, 100, 100}), screen(2, {200, 0, 100, 100})};
    EXPECT_EQ(geo::screenContaining({150, -10}, apart)->id, 1u);
    EXPECT_FALSE(geo::screenContaining({0, 0}, {}));
}

TEST(ScreenGeometry, HotzoneLookupAndHintBar) {
    const Hotzone left{HotzoneKind::leftEdge, 1, {0, 78, 2, 790}};
    const Hotzone notch{HotzoneKind::notch, 1, {620, 898, 200, 2}};
    const std::vector<Hotzone> zones{notch, left};
    EXPECT_EQ(geo::nearestHotzone({300, 500}, zones), left);
    EXPECT_EQ(geo::nearestHotzone({700, 600}, zones), notch);

    EXPECT_EQ(geo::hintRect(notch, 72, 6, 123), (Rect{648, 892, 144, 6})); // 2L wide, pointer ignored
    EXPECT_EQ(geo::hintRect(left, 72, 6, 400), (Rect{0, 364, 6, 72}));     // follows the pointer
    EXPECT_EQ(geo::hintRect(left, 72, 6, 80), (Rect{0, 78, 6, 72}));       // clamped to the zone's bottom
    EXPECT_EQ(geo::hintRect(left, 72, 6, 2000), (Rect{0, 796, 6, 72}));    // and top
    EXPECT_EQ(geo::hintRect(left, 72, 6, std::nullopt), (Rect{0, 437, 6, 72}));
    const Hotzone right{HotzoneKind::rightEdge, 1, {1438, 78, 2, 40}};
    EXPECT_EQ(geo::hintRect(right, 72, 6, 100), (Rect{1434, 78, 6, 72})); // shorter than the bar
}

TEST(EdgeApproachTracker, BandsAndArming) {
    const Hotzone left{HotzoneKind::leftEdge, 1, {0, 78, 2, 790}};
    const Hotzone right{HotzoneKind::rightEdge, 1, {1438, 78, 2, 790}};
    const Hotzone notch{HotzoneKind::notch, 1, {620, 898, 200, 2}};
    const std::vector<Hotzone> zones{notch, left, right};
    const std::vector<Rect> oneScreen{kMain};
    EdgeApproachTracker tracker;
    EXPECT_EQ(tracker.zone({31.9, 400}, zones, oneScreen), left);
    EXPECT_FALSE(tracker.zone({32, 400}, zones, oneScreen));
    EXPECT_EQ(tracker.zone({1408.1, 400}, zones, oneScreen), right);
    EXPECT_FALSE(tracker.zone({1408, 400}, zones, oneScreen));
    EXPECT_FALSE(tracker.zone({10, 77.9}, zones, oneScreen));   // below the zone
    EXPECT_EQ(tracker.zone({10, 868}, zones, oneScreen), left); // its top edge still counts
    EXPECT_FALSE(tracker.zone({700, 899}, zones, oneScreen));   // the notch never counts
    // A screen placed to the left: that edge continues, so it is never an approach.
    EXPECT_FALSE(tracker.zone({10, 400}, zones, {kMain, {-1920, 0, 1920, 1080}}));

    // Fires once per entry into a band.
    EXPECT_FALSE(tracker.update({10, 400}, zones, oneScreen));  // not armed yet
    EXPECT_FALSE(tracker.update({500, 400}, zones, oneScreen)); // outside: arms
    EXPECT_EQ(tracker.update({10, 400}, zones, oneScreen), left);
    EXPECT_FALSE(tracker.update({5, 420}, zones, oneScreen));
    EXPECT_FALSE(tracker.update({500, 400}, zones, oneScreen));
    EXPECT_EQ(tracker.update({1430, 400}, zones, oneScreen), right);
    tracker.setArmed(true);
    tracker.reset();
    EXPECT_FALSE(tracker.isArmed());
}

TEST(IslandLayout, FrameForEveryAnchor) {
    // Visible frame above a 70-point dock and below a 24-point top bar.
    const ScreenSnapshot s = screen(1, kMain, {0, 70, 1440, 806});
    const Size size{400, 120};
    struct Case {
        const char* name;
        IslandAnchor anchor;
        Size size;
        Point cursor;
        Rect expected;
    };
    const Case cases[] = {
        {"left edge at the pointer's height", IslandAnchor::leftEdge(1), size, {0, 500}, {0, 440, 400, 120}},
        {"right edge, pushed down below the top bar",
         IslandAnchor::rightEdge(1),
         size,
         {0, 890},
         {1040, 756, 400, 120}},
        {"floating right of the pointer", IslandAnchor::floating({300, 400}), size, {}, {324, 340, 400, 120}},
        {"floating flips left near the right edge",
         IslandAnchor::floating({1200, 400}),
         size,
         {},
         {776, 340, 400, 120}},
        {"floating near the bottom is pushed up",
         IslandAnchor::floating({300, 80}),
         size,
         {},
         {324, 70, 400, 120}},
        {"floating uses its own point, not the cursor",
         IslandAnchor::floating({300, 400}),
         size,
         {900, 900},
         {324, 340, 400, 120}},
        {"larger than the visible frame: its bottom-left corner",
         IslandAnchor::floating({300, 400}),
         {2000, 1000},
         {},
         {0, 70, 2000, 1000}},
        {"notch over the top bar", IslandAnchor::notch(1), size, {}, {520, 780, 400, 120}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IslandLayout::frame(c.anchor, c.size, s, c.cursor), c.expected) << c.name;
    }
}

TEST(IslandLayout, FloatingIslandLeavesAreasClear) {
    const Rect bounds{0, 0, 1920, 1080};
    const Rect button{1000, 300, 200, 40}; // y-up: from 300 to 340
    struct Case {
        const char* name;
        Rect frame;
        std::vector<Rect> keepClear;
        Rect expected;
    };
    const Case cases[] = {
        {"clear already", {0, 600, 400, 120}, {button}, {0, 600, 400, 120}},
        {"nothing to avoid", {900, 250, 400, 120}, {}, {900, 250, 400, 120}},
        {"over its top edge: moves up", {900, 320, 400, 120}, {button}, {900, 352, 400, 120}},
        {"over its bottom edge: moves down", {900, 200, 400, 120}, {button}, {900, 168, 400, 120}},
        {"no room below or beside: moves up", {900, 0, 1000, 320}, {button}, {900, 352, 1000, 320}},
        {"beside it within the gap: moves out of the gap",
         {1205, 300, 100, 40},
         {button},
         {1212, 300, 100, 40}},
        {"two areas: the nearest place that clears both",
         {900, 320, 400, 120},
         {button, {900, 400, 100, 100}},
         {900, 168, 400, 120}},
        {"no place at all: stays", {0, 0, 1920, 1080}, {button}, {0, 0, 1920, 1080}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IslandLayout::avoiding(c.frame, c.keepClear, bounds), c.expected) << c.name;
    }
}

TEST(YUpSpace, ConvertsAtTheQtBoundary) {
    // The primary screen at (100, 50) in Qt's coordinates, 1920 x 1080; a second screen above-left of it.
    const YUpSpace space(QRectF(100, 50, 1920, 1080));
    EXPECT_EQ(space.fromTopDown(QPointF(100, 1130)), (Point{0, 0})); // the primary's bottom-left corner
    EXPECT_EQ(space.fromTopDown(QPointF(2020, 50)), (Point{1920, 1080}));
    EXPECT_EQ(space.fromTopDown(QRectF(-1180, -670, 1280, 720)), (Rect{-1280, 1080, 1280, 720}));
    EXPECT_EQ(space.toTopDown(Rect{-1280, 1080, 1280, 720}), QRectF(-1180, -670, 1280, 720));
    EXPECT_EQ(space.toTopDown(Point{12, 34}), QPointF(112, 1096));
}
