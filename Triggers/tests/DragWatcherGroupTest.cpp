// SPDX-License-Identifier: GPL-3.0-or-later
#include "DragWatcherGroup.h"
#include "TriggerPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace quillory;

namespace {

using Kind = DragSessionTracker::Event::Kind;

// Two sources of drags in one group, with what reaches the consumer written down as "<kind>@<x>".
struct Group {
    // Builds a started group of two scripted watchers, so a test can interleave samples from both
    // and compare the log with one expected sequence. `seesEverywhere` is the index of the member
    // that may take over another member's foreign drag; without it, no member does.
    explicit Group(std::optional<std::size_t> seesEverywhere = std::nullopt) {
        std::vector<std::unique_ptr<GlobalDragWatcher>> members;
        members.push_back(std::make_unique<NullDragWatcher>(ShakeSensitivity::normal));
        members.push_back(std::make_unique<NullDragWatcher>(ShakeSensitivity::normal));
        group = std::make_unique<DragWatcherGroup>(ShakeSensitivity::normal, std::move(members),
                                                   seesEverywhere);
        // The handlers keep this object's address, so a Group must stay where it was built for as
        // long as they can run.
        group->setEventHandler([this](const DragSessionTracker::Event& e) {
            // Indexed by the kind's number, so the names must stay in the order of the enum.
            static const char* const names[] = {"began", "moved", "shake", "ended"};
            log.push_back(std::string(names[int(e.kind)]) + "@" + std::to_string(int(e.point.x)));
        });
        group->setOwnDragHandler([this](GlobalDragWatcher::OwnDragPhase phase, Point p) {
            static const char* const names[] = {"own-began", "own-moved", "own-ended"};
            log.push_back(std::string(names[int(phase)]) + "@" + std::to_string(int(p.x)));
        });
        group->start();
    }
    // The cast holds because the constructor puts nothing but NullDragWatcher objects into the
    // group.
    NullDragWatcher& member(int i) const { return static_cast<NullDragWatcher&>(group->member(i)); }

    std::unique_ptr<DragWatcherGroup> group;
    std::vector<std::string> log;
};

TEST(DragWatcherGroup, PassesOneSessionAtATimeAndAnOverlappingOneNotAtAll) {
    Group g;
    EXPECT_TRUE(g.group->isRunning());
    g.member(1).simulateDragged({10, 0}, 0.0, 1, true); // the shell's drag begins
    // Member 1 already has the session, so this overlapping one is dropped from its start.
    g.member(0).simulateDragged({11, 0}, 0.1, 1, true); // and becomes an X11 drag over an X11 window
    g.member(1).simulateDragged({12, 0}, 0.2, 1, true);
    EXPECT_TRUE(g.group->isSessionActive());
    g.member(1).simulateMouseUp({13, 0}, 1);
    g.member(0).simulateDragged({14, 0}, 0.3, 1, true); // the X11 side's session outlives it: still ignored
    g.member(0).simulateMouseUp({15, 0}, 1);
    // The group is idle although member 0 went on after member 1's release: an ignored session
    // never becomes the group's own.
    EXPECT_FALSE(g.group->isSessionActive());
    // Count 2 is a new selection for member 0, whose last release left 1 as the old one.
    g.member(0).simulateDragged({20, 0}, 1.0, 2, true); // a new X11 drag passes
    g.member(0).simulateMouseUp({21, 0}, 2);
    EXPECT_EQ(g.log, (std::vector<std::string>{"began@10", "moved@12", "ended@13", "began@20", "ended@21"}));
}

TEST(DragWatcherGroup, TheMemberThatSeesEverywhereTakesOverAForeignDragAsOneSession) {
    Group g(1);
    g.member(0).simulateDragged({10, 0}, 0.0, 1, true); // an X11 program's drag
    g.member(0).simulateDragged({11, 0}, 0.1, 1, true);
    // The takeover shows as a plain moved: the consumer hears no ended from member 0 and no second
    // began.
    g.member(1).simulateDragged({12, 0}, 0.2, 1, true); // it reaches a Wayland window: the shell sees it
    g.member(0).simulateDragged({13, 0}, 0.3, 1, true); // the X display's stale view is passed over
    g.member(1).simulateDragged({14, 0}, 0.4, 1, true);
    // After the takeover, a release from member 0 no longer ends the session; only member 1's
    // does.
    g.member(0).simulateMouseUp({15, 0}, 1);
    EXPECT_TRUE(g.group->isSessionActive());
    g.member(1).simulateMouseUp({16, 0}, 1);
    EXPECT_FALSE(g.group->isSessionActive());
    EXPECT_EQ(g.log, (std::vector<std::string>{"began@10", "moved@11", "moved@12", "moved@14", "ended@16"}));

    // A wiggle over the Wayland window after the takeover is seen.
    g.log.clear();
    // Member 0 begins the drag, and member 1 takes it over with the first sample of the loop.
    g.member(0).simulateDragged({100, 0}, 10.0, 2, true);
    double time = 10.0;
    for (double x : {100, 160, 100, 160, 100, 160, 100, 160}) {
        g.member(1).simulateDragged({x, 0}, time += 0.05, 2, true);
    }
    // Entries end in "@<x>", so only the start of each is compared; one shake anywhere in the log
    // is enough.
    EXPECT_NE(std::find_if(g.log.begin(), g.log.end(),
                           [](const std::string& s) { return s.rfind("shake", 0) == 0; }),
              g.log.end());
    // Both members are released, so that neither brings an open session into the next part.
    g.member(1).simulateMouseUp({0, 0}, 2);
    g.member(0).simulateMouseUp({0, 0}, 2);

    // A drag of our own is never taken over; nor does the other member take over the shell's drag.
    g.log.clear();
    // The last argument marks the drag as our own, which keeps member 1 out although it sees
    // everywhere.
    g.member(0).simulateDragged({20, 0}, 20.0, 3, true, true);
    g.member(1).simulateDragged({21, 0}, 20.1, 3, true);
    g.member(0).simulateMouseUp({22, 0}, 3);
    g.member(1).simulateMouseUp({23, 0}, 3);
    g.member(1).simulateDragged({30, 0}, 30.0, 4, true);
    // The takeover works one way only: member 0 stays ignored while member 1 holds the session.
    g.member(0).simulateDragged({31, 0}, 30.1, 4, true);
    g.member(1).simulateMouseUp({32, 0}, 4);
    g.member(0).simulateMouseUp({33, 0}, 4);
    // The positions 21, 23, 31 and 33 are absent, so the other member's samples and releases were
    // both dropped.
    EXPECT_EQ(g.log, (std::vector<std::string>{"own-began@20", "own-ended@22", "began@30", "ended@32"}));
}

TEST(DragWatcherGroup, OwnDragsPassAndKeepOtherSessionsOut) {
    Group g;
    g.member(0).simulateDragged({10, 0}, 0.0, 1, true, true);
    // A foreign drag that overlaps our own one is ignored as a whole, its later release included.
    g.member(1).simulateDragged({11, 0}, 0.1, 1, true);
    g.member(0).simulateMouseUp({12, 0}, 1);
    g.member(1).simulateMouseUp({13, 0}, 1);
    EXPECT_EQ(g.log, (std::vector<std::string>{"own-began@10", "own-ended@12"}));
}

// Each member must give exactly one shake with normal and none with off. Of the eight samples, the
// first five complete a wiggle; the sixth starts afresh, the seventh gives a direction and the
// eighth shows a single turn, too few for a second shake. Two members therefore make 2.
TEST(DragWatcherGroup, ShakeSensitivityReachesEveryMember) {
    for (const auto& [sensitivity, shakes] : std::vector<std::pair<ShakeSensitivity, long>>{
             {ShakeSensitivity::normal, 2}, {ShakeSensitivity::off, 0}}) {
        Group g;
        g.group->setShakeSensitivity(sensitivity);
        // The same wiggle from each member in turn.
        for (int i = 0; i < 2; ++i) {
            // Each member gets its own count and a start time 10 s apart, so the second wiggle is
            // a new drag with no turns left over from the first.
            const std::uint64_t count = 1 + i;
            double time = 10.0 * i;
            for (double x : {100, 160, 100, 160, 100, 160, 100, 160}) {
                g.member(i).simulateDragged({x, 0}, time += 0.05, count, true);
            }
            // The release frees the group; with the session still open, the next member's drag
            // would be ignored as overlapping.
            g.member(i).simulateMouseUp({0, 0}, count);
        }
        EXPECT_EQ(std::count_if(g.log.begin(), g.log.end(),
                                [](const std::string& s) { return s.rfind("shake", 0) == 0; }),
                  shakes)
            << int(sensitivity);
        g.group->stop();
        EXPECT_FALSE(g.group->isRunning());
    }
}

} // namespace
