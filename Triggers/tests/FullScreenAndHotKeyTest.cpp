// SPDX-License-Identifier: GPL-3.0-or-later
#include "FullScreenPresentationDetector.h"
#include "TriggerPlatform.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quillory;

// Checks the full-screen rule on plain window lists, then the hot key registry and the null
// platform, with no display needed. For hot keys, a press goes from the grabber, which finds
// identifiers by combination, to the registry, which runs the action stored under each. The tests
// count actions and reported losses to show that refused, unregistered, dropped and lost keys stay
// silent.
TEST(FullScreenPresentationDetector, WindowListRule) {
    const Rect display{0, 0, 1920, 1080};
    const Rect second{1920, 0, 2560, 1440};
    const std::vector<Rect> displays{display, second};
    struct Case {
        const char* name;
        OnScreenWindowInfo window;
        std::optional<std::int32_t> frontmost;
        bool expected;
    };
    // The near misses pin the tolerance: 0.9 off in origin and size passes, while an origin 1 off
    // or a width of 1918.9, 1.1 short of 1920, fails. Being larger than the display does no harm.
    // Each remaining failing case spoils one condition of a window that otherwise fits exactly.
    const Case cases[] = {
        {"exactly the display", {42, 0, display}, 42, true},
        {"0.9 off in origin and 0.9 smaller", {42, 0, {0.9, 0.9, 1919.1, 1079.1}}, 42, true},
        {"1 off in origin", {42, 0, {1, 0, 1920, 1080}}, 42, false},
        {"1.1 smaller", {42, 0, {0, 0, 1918.9, 1080}}, 42, false},
        {"larger than the display", {42, 0, {0, 0, 1920, 1200}}, 42, true},
        {"only the second display", {42, 0, second}, 42, true},
        {"another process's window", {7, 0, display}, 42, false},
        {"a window above the normal layer", {42, 3, display}, 42, false},
        {"maximised (a screen without a panel)", {42, 0, display, true}, 42, false},
        {"decorated", {42, 0, display, false, true}, 42, false},
        {"no frontmost application", {42, 0, display}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Each window is tested alone, so no other window in the list can decide the result.
        EXPECT_EQ(FullScreenPresentationDetector::isFrontmostAppFullScreen({c.window}, displays, c.frontmost),
                  c.expected)
            << c.name;
    }
    // An empty window list or an empty display list gives false, even with a frontmost
    // application.
    EXPECT_FALSE(FullScreenPresentationDetector::isFrontmostAppFullScreen({}, displays, 42));
    EXPECT_FALSE(FullScreenPresentationDetector::isFrontmostAppFullScreen({{42, 0, display}}, {}, 42));
}

TEST(GlobalHotKey, IdentifiersTableAndFailure) {
    NullTriggerPlatform platform;
    HotKeyRegistry& registry = platform.hotKeys();
    NullHotKeyGrabber& grabber = platform.hotKeyGrabber();
    const auto combination = HotKeyCombination::controlShiftD;
    // One counter for each action, so a press that ran the wrong one would show.
    int first = 0;
    int second = 0;

    auto key1 = registry.registerHotKey(combination, [&] { ++first; });
    ASSERT_TRUE(key1);
    EXPECT_EQ(key1->id(), 1u);
    grabber.simulatePress(combination);
    EXPECT_EQ(first, 1);

    // A refused registration gives nothing, leaves the table as it was and still uses up its identifier.
    grabber.setRefusing(true);
    EXPECT_FALSE(registry.registerHotKey(combination, [&] { ++second; }));
    EXPECT_EQ(registry.registeredCount(), 1u);
    // Identifier 1 is in use and the refused attempt took 2, so 3 comes next.
    EXPECT_EQ(registry.nextID(), 3u);
    grabber.setRefusing(false);

    // After unregister() a late press finds nothing; identifiers are never given out again.
    key1->unregister();
    // Unregistering twice must be harmless.
    key1->unregister();
    // dispatch() returns false for an identifier that is no longer in the table.
    EXPECT_FALSE(registry.dispatch(1));
    grabber.simulatePress(combination);
    EXPECT_EQ(first, 1);
    auto key3 = registry.registerHotKey(combination, [&] { ++second; });
    ASSERT_TRUE(key3);
    EXPECT_EQ(key3->id(), 3u);
    // Calls the registry directly, without the grabber, to show that the action is stored under
    // the new identifier.
    EXPECT_TRUE(registry.dispatch(3));
    EXPECT_EQ(second, 1);

    // Dropping a key gives its combination up as well.
    key3.reset();
    // Key 1 was unregistered and key 3 has just been dropped, so the table is empty.
    EXPECT_EQ(registry.registeredCount(), 0u);
    grabber.simulatePress(combination);
    EXPECT_EQ(second, 1);
}

TEST(GlobalHotKey, ALostKeyIsForgottenAndReported) {
    NullTriggerPlatform platform;
    HotKeyRegistry& registry = platform.hotKeys();
    NullHotKeyGrabber& grabber = platform.hotKeyGrabber();
    // It must differ from controlShiftD, because a simulated loss takes every key whose
    // combination is equal.
    const HotKeyCombination other{0x65, HotKeyCombination::control};
    std::vector<std::uint32_t> lost;
    registry.setLossHandler([&](std::uint32_t id) { lost.push_back(id); });
    int presses = 0;
    auto key = registry.registerHotKey(HotKeyCombination::controlShiftD, [&] { ++presses; });
    auto kept = registry.registerHotKey(other, [&] { ++presses; });
    ASSERT_TRUE(key && kept);

    // Taken away after it was granted: reported once, its action gone as after a refusal; the other key
    // stays.
    grabber.simulateLoss(HotKeyCombination::controlShiftD);
    // Exactly one report, carrying the identifier of the key that was taken away.
    EXPECT_EQ(lost, std::vector<std::uint32_t>{key->id()});
    EXPECT_FALSE(registry.dispatch(key->id()));
    EXPECT_EQ(registry.registeredCount(), 1u);
    grabber.simulatePress(other);
    EXPECT_EQ(presses, 1);

    // The owner's unregister() afterwards leaves the other key alone.
    key->unregister();
    grabber.simulatePress(other);
    EXPECT_EQ(presses, 2);
    // Giving up a key is not a loss, so unregister() adds no report.
    EXPECT_EQ(lost.size(), 1u);
}

TEST(NullTriggerPlatform, IsQuietAndTakesScreensByHand) {
    NullTriggerPlatform platform;
    EXPECT_EQ(platform.name(), "null");
    EXPECT_FALSE(platform.fullScreenDetector().isPresentingFullScreen());
    EXPECT_TRUE(platform.screens().snapshots().empty());

    int changes = 0;
    platform.screens().setChangeHandler([&] { ++changes; });
    // The cast holds because a platform built without a provider makes a
    // FixedScreenSnapshotProvider itself.
    auto& fixed = static_cast<FixedScreenSnapshotProvider&>(platform.screens());
    // The new list is stored before the change handler runs, and the handler runs within this
    // call, so the count can be checked at once.
    fixed.setScreens({{1, {0, 0, 1920, 1080}, {0, 0, 1920, 1050}, 0, std::nullopt, std::nullopt}});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(platform.screens().snapshots().size(), 1u);

    // A new watcher is stopped; whoever asked for it has to start it.
    auto watcher = platform.makeDragWatcher(ShakeSensitivity::normal);
    EXPECT_FALSE(watcher->isRunning());
    watcher->start();
    EXPECT_TRUE(watcher->isRunning());
}
