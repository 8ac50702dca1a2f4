// SPDX-License-Identifier: GPL-3.0-or-later
#include "DragSessionTracker.h"
#include "TriggerPlatform.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace quillory;

namespace {

using Event = DragSessionTracker::Event;
using Kind = Event::Kind;

// Checks how drag samples turn into began, moved, shake and ended events, first on the tracker
// alone and then through a watcher driven by simulate calls. Each table row feeds one step to the
// tracker, and the events it returns are flattened to a string of kinds, so a row's expected text
// also fixes their order. The kind's number indexes the name list, so the list must keep the order
// of the enum.
std::string text(const std::vector<Event>& events) {
    static const char* const names[] = {"began", "moved", "shake", "ended"};
    std::string result;
    for (const auto& e : events) {
        result += (result.empty() ? "" : " ") + std::string(names[static_cast<int>(e.kind)]);
    }
    return result;
}

// One sample of a script: a drag sample (x, count, carries) or a release, and the events it must give.
struct Step {
    // The two shake rows change the thresholds between samples; their x, count and carries are not
    // read.
    enum { drag, up, shakeOff, shakeNormal } what;
    double x;
    std::uint64_t count;
    bool carries;
    // Event kinds joined by single spaces; empty means that the step must give no event.
    const char* expected;
};

// Plays one table on a fresh tracker. Without a `prime` value the tracker is left unprimed, which
// the first table relies on.
void run(const char* name, std::optional<std::uint64_t> prime, const std::vector<Step>& steps) {
    DragSessionTracker tracker(ShakeGestureRecognizer::Thresholds::normal);
    if (prime) {
        tracker.prime(*prime);
    }
    double time = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        std::vector<Event> events;
        switch (s.what) {
        case Step::drag:
            // Only drag samples move the clock, by 0.05 s each, so the fifth one is at 0.25 s;
            // releases and threshold changes take no time.
            time += 0.05;
            events = tracker.mouseDragged({s.x, 300}, time, s.count, s.carries);
            break;
        case Step::up:
            events = tracker.mouseUp({s.x, 300}, s.count);
            break;
        case Step::shakeOff:
            tracker.setShakeThresholds(std::nullopt);
            break;
        case Step::shakeNormal:
            tracker.setShakeThresholds(ShakeGestureRecognizer::Thresholds::normal);
            break;
        }
        EXPECT_EQ(text(events), s.expected) << name << ", step " << i;
        // An event must carry the position of the very step that caused it.
        for (const auto& e : events) {
            EXPECT_EQ(e.point, (Point{s.x, 300})) << name << ", step " << i;
        }
    }
}

} // namespace

TEST(DragSessionTracker, Sessions) {
    const auto D = Step::drag;
    const auto U = Step::up;
    // Count 7 is taken as old from the first sample, so files alone start nothing; 8 differs from
    // it and begins a session.
    run("never primed: the first sample's count becomes the baseline", std::nullopt,
        {{D, 0, 7, true, ""}, {D, 10, 7, true, ""}, {U, 10, 7, false, ""}, {D, 0, 8, true, "began"}});
    run("the baseline's count never starts a session", 7,
        {{D, 0, 7, true, ""}, {D, 50, 7, true, ""}, {D, 100, 7, true, ""}, {U, 100, 7, false, ""}});
    // Count 8 is new from the first row, but the session waits for files, and the sample that
    // brings them gives began rather than moved.
    run("text first, files on a later sample of the same drag", 7,
        {{D, 0, 8, false, ""}, {D, 10, 8, false, ""}, {D, 20, 8, true, "began"}, {D, 30, 8, true, "moved"}});
    // The release at count 8 makes 8 the new baseline, so the files that follow under the same
    // count are ignored.
    run("a release without a session moves the baseline", 7,
        {{D, 0, 8, false, ""}, {U, 0, 8, false, ""}, {D, 10, 8, true, ""}, {U, 10, 8, false, ""}});
    // The first sample is the starting point and the second gives a direction; the turns at 130,
    // 95 and 130 then show on samples three, four and five, and the third completes the wiggle.
    // After the release, 8 is an old count and only 9 begins again.
    run("one session: began, moved, a shake right after its moved, ended; then a new drag is needed", 7,
        {{D, 100, 8, true, "began"},
         {D, 130, 8, true, "moved"},
         {D, 95, 8, true, "moved"},
         {D, 130, 8, true, "moved"},
         {D, 95, 8, true, "moved shake"},
         {D, 130, 8, true, "moved"},
         {D, 95, 8, true, "moved"},
         {U, 95, 8, true, "ended"},
         {D, 100, 8, true, ""},
         {U, 100, 8, true, ""},
         {D, 100, 9, true, "began"}});
    // Counting starts afresh after a shake: sample six at 130 is only a new starting point, and
    // the three turns show on samples eight, nine and ten. A turn carried over from the first
    // wiggle would bring the second shake too early.
    run("every whole wiggle of one session shakes, each after the sample that completed it", 7,
        {{D, 100, 8, true, "began"},
         {D, 130, 8, true, "moved"},
         {D, 95, 8, true, "moved"},
         {D, 130, 8, true, "moved"},
         {D, 95, 8, true, "moved shake"},
         {D, 130, 8, true, "moved"},
         {D, 95, 8, true, "moved"},
         {D, 130, 8, true, "moved"},
         {D, 95, 8, true, "moved"},
         {D, 130, 8, true, "moved shake"}});
    // The turn seen before the release is not carried over, so the second session again needs five
    // samples of its own.
    run("a release resets the wiggle: the next session can shake again", 7,
        {{D, 100, 8, true, "began"},
         {D, 130, 8, true, "moved"},
         {D, 95, 8, true, "moved"},
         {U, 95, 8, true, "ended"},
         {D, 100, 9, true, "began"},
         {D, 130, 9, true, "moved"},
         {D, 95, 9, true, "moved"},
         {D, 130, 9, true, "moved"},
         {D, 95, 9, true, "moved shake"}});
    // Without the restart, the fifth drag sample would complete a wiggle as in the tables above.
    // Setting the same thresholds again drops the turn already seen, and switching off comes two
    // samples before the new wiggle would be whole. The session itself runs on to its ended.
    run("a new sensitivity keeps the session and restarts the wiggle; off removes shakes", 7,
        {{D, 100, 8, true, "began"},
         {D, 130, 8, true, "moved"},
         {D, 95, 8, true, "moved"},
         {Step::shakeNormal, 0, 0, false, ""},
         {D, 130, 8, true, "moved"},
         {D, 95, 8, true, "moved"},
         {D, 130, 8, true, "moved"},
         {Step::shakeOff, 0, 0, false, ""},
         {D, 95, 8, true, "moved"},
         {D, 130, 8, true, "moved"},
         {D, 95, 8, true, "moved"},
         {D, 130, 8, true, "moved"},
         {U, 130, 8, true, "ended"}});
}

TEST(GlobalDragWatcher, RoutesOwnDragsApartAndPrimesOnStart) {
    NullDragWatcher watcher(ShakeSensitivity::normal);
    std::vector<Event> events;
    std::vector<std::pair<GlobalDragWatcher::OwnDragPhase, Point>> own;
    watcher.setEventHandler([&](const Event& e) { events.push_back(e); });
    watcher.setOwnDragHandler(
        [&](GlobalDragWatcher::OwnDragPhase phase, Point p) { own.emplace_back(phase, p); });

    // Not running: nothing; the selection changed meanwhile and counts as old once started.
    watcher.simulateDragged({0, 0}, 0.0, 1, true);
    watcher.start();
    // A second start() must leave the running watcher as it is.
    watcher.start();
    EXPECT_TRUE(watcher.isRunning());
    // Count 1 was recorded while the watcher was stopped and became the baseline in start(), so
    // this sample begins nothing.
    watcher.simulateDragged({0, 0}, 0.1, 1, true);
    EXPECT_TRUE(events.empty());

    // A drag of our own: only the own-drag handler hears it, wiggles included (the consumer detects those).
    double t = 0.2;
    for (const double x : {100.0, 130.0, 95.0, 130.0, 95.0}) {
        watcher.simulateDragged({x, 10}, t += 0.05, 2, true, true);
    }
    watcher.simulateMouseUp({95, 10}, 2);
    EXPECT_TRUE(events.empty());
    // One began, four moved and one ended: five samples and a release, with no entry for the
    // wiggle.
    ASSERT_EQ(own.size(), 6u);
    EXPECT_EQ(own.front().first, GlobalDragWatcher::OwnDragPhase::began);
    EXPECT_EQ(own[1].first, GlobalDragWatcher::OwnDragPhase::moved);
    EXPECT_EQ(own.back(), std::pair(GlobalDragWatcher::OwnDragPhase::ended, Point{95, 10}));

    // Someone else's drag: the event handler, with its wiggle.
    for (const double x : {100.0, 130.0, 95.0, 130.0, 95.0}) {
        watcher.simulateDragged({x, 10}, t += 0.05, 3, true);
    }
    watcher.simulateMouseUp({95, 10}, 3);
    // The same five positions now give a shake, right after the moved of the fifth sample.
    EXPECT_EQ(text(events), "began moved moved moved moved shake ended");
    EXPECT_EQ(own.size(), 6u);

    // stop() keeps the session state; start() again takes the current selection as old.
    watcher.stop();
    // Not reported, but its count 4 is stored, and the next start() primes with it.
    watcher.simulateDragged({0, 0}, t += 0.05, 4, true);
    watcher.start();
    events.clear();
    watcher.simulateDragged({0, 0}, t += 0.05, 4, true);
    EXPECT_TRUE(events.empty());
}
