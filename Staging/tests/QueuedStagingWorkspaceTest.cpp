// SPDX-License-Identifier: GPL-3.0-or-later
// The staging workspace as an asynchronous service (directly, and through its temporary-folder stand-in),
// and the one step in which a deletion is decided and done.
#include "Bounded.h"
#include "TemporaryStagingWorkspace.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>
#include <thread>

using namespace quillory;
using namespace std::chrono_literals;
using test::TestFolder;

namespace {

// Makes a session and returns its folder. `executor` must be the one the workspace was built on,
// or runAll() wouldn't reach the completion and `made` would stay empty.
template <class Workspace> std::filesystem::path makeSession(Workspace& staging, ManualExecutor& executor) {
    std::optional<Outcome<std::filesystem::path>> made;
    staging.makeSessionDirectory([&](Outcome<std::filesystem::path> outcome) { made = std::move(outcome); });
    EXPECT_FALSE(made) << "never inline";
    executor.runAll();
    EXPECT_TRUE(made && succeeded(*made));
    // An ASSERT can't be used in a function that returns a value, so a failure is recorded above
    // and an empty path is returned.
    return made && succeeded(*made) ? std::get<0>(*made) : std::filesystem::path();
}

} // namespace

// Follows one count from 1 (made) to 2 (shelf), back to 1 (first release) and to 0 (second
// release). Only the last of these steps lets the folder go.
TEST(TemporaryStagingWorkspace, CountsProtectionAndReleaseTakesOneBack) {
    TemporaryStagingWorkspace staging;
    std::optional<Outcome<std::filesystem::path>> made;
    staging.makeSessionDirectory([&](Outcome<std::filesystem::path> outcome) { made = std::move(outcome); });
    EXPECT_FALSE(made);
    staging.runAll();
    ASSERT_TRUE(made && succeeded(*made));
    const auto session = std::get<0>(*made);
    EXPECT_EQ(session.parent_path(), staging.root());
    EXPECT_EQ(staging.protectionCount(session), 1);

    staging.protect(session); // a shelf entry lies in the folder
    int released = 0;
    // The count falls from 2 to 1, so the decision is to keep the folder. The callback must run
    // all the same, since callers wait for the end of the release and not for a deletion.
    staging.release(session, false, [&] { ++released; });
    staging.runAll();
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(std::filesystem::exists(session)) << "still held by the shelf";
    EXPECT_EQ(staging.protectionCount(session), 1);

    staging.release(session, true, [&] { ++released; });
    EXPECT_EQ(staging.protectionCount(session), 0) << "taken back at once";
    // 14 s and then 1 s probe the edge of the 15 s delay: the folder is still there just before it
    // and gone exactly on it.
    staging.advance(14s);
    EXPECT_TRUE(std::filesystem::exists(session));
    staging.advance(1s);
    EXPECT_EQ(released, 2);
    EXPECT_FALSE(std::filesystem::exists(session));

    // Pins and marks reach the disk in call order.
    const auto pinned = std::get<0>(*made).parent_path() / "unused";
    std::filesystem::create_directory(pinned);
    staging.setPinned(true, pinned);
    staging.setPinned(false, pinned);
    // With pin, unpin, pin, the marker must be there at the end. If the jobs could change places
    // and the unpin ran last, it would be missing.
    staging.setPinned(true, pinned);
    staging.runAll();
    EXPECT_TRUE(std::filesystem::exists(pinned / ".pinned"));
    std::optional<std::vector<std::filesystem::path>> collected;
    staging.collectGarbage(std::chrono::system_clock::now(),
                           [&](Outcome<std::vector<std::filesystem::path>> outcome) {
                               collected = std::get<0>(std::move(outcome));
                           });
    staging.runAll();
    EXPECT_TRUE(collected && collected->empty());
}

// Two sessions get the same deferred release and differ only in a protection taken after the timer
// fired. That shows that the count is read when the pool runs the decision, not when the release
// is called or the timer fires.
TEST(QueuedStagingWorkspace, DeferredDeletionIsDecidedWhenAPoolThreadRunsItAndReprotectionWins) {
    const TestFolder folder;
    ManualExecutor pool;
    ManualScheduler timers;
    QueuedStagingWorkspace staging(folder / "Staging", StagingGarbageCollector::standard(), pool, timers);
    const auto kept = makeSession(staging, pool);
    const auto dropped = makeSession(staging, pool);
    int done = 0;
    staging.release(kept, true, [&] { ++done; });
    staging.release(dropped, true, [&] { ++done; });
    // Both releases wait in the timer, so nothing has reached the pool yet.
    EXPECT_EQ(pool.pendingCount(), 0u);

    timers.advance(15s); // the timer only hands the decisions to the pool
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_TRUE(std::filesystem::exists(dropped));
    staging.protect(kept); // after the timer, before the pool runs the decisions
    pool.runAll();
    EXPECT_EQ(done, 2);
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_FALSE(std::filesystem::exists(dropped));
    // Nothing is left behind in the root.
    std::vector<std::string> names;
    // A deletion under way or broken off would show up here as a second name, one with the
    // deleting prefix.
    for (const auto& entry : std::filesystem::directory_iterator(folder / "Staging")) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{kept.filename().string()});
}

TEST(BlockingStagingWorkspace, AProtectionRacingADeletionNeverLosesFilesOfAFolderStillInPlace) {
    // Once protect() has returned, a folder still at its place keeps every file: the decision to delete and
    // the folder leaving the root are one step.
    const TestFolder folder;
    ManualScheduler timers;
    ManualExecutor pool;
    BlockingStagingWorkspace manager(folder / "Staging", StagingGarbageCollector::standard(), timers, pool);
    // Removing 400 files one by one takes a while, so a deletion working on the folder in place
    // would be caught with part of them gone.
    constexpr int kFiles = 400;
    // The fixed seed repeats the same pauses from run to run. How the threads interleave still
    // varies.
    std::mt19937 random(7);
    int violations = 0;
    for (int round = 0; round < 30; ++round) {
        const auto session = manager.makeSessionDirectory();
        for (int i = 0; i < kFiles; ++i) {
            std::ofstream(session / ("f" + std::to_string(i))) << "x";
        }
        manager.unprotect(session);
        // Pauses from 0 to 3000 microseconds spread over 30 rounds let the protection land before,
        // during or after the deletion.
        const auto pause = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random));
        bool inPlaceWhenProtected = false;
        std::thread protecting([&] {
            std::this_thread::sleep_for(pause);
            manager.protect(session);
            // This is asked after protect() has returned, on the same thread. If the folder has
            // already left its place, the deletion won the race, which is allowed, and the round
            // isn't counted.
            inPlaceWhenProtected = std::filesystem::exists(session);
        });
        (void)manager.deleteIfUnprotected(session);
        // The join comes before the flag is read, which makes the plain bool free of a data race.
        // The deletion call has returned by then too, so the files counted below are the final
        // state.
        protecting.join();
        if (inPlaceWhenProtected) {
            const auto left = std::distance(std::filesystem::directory_iterator(session), {});
            if (left != kFiles) {
                ++violations;
            }
        }
        manager.unprotect(session);
        manager.release(session, false);
    }
    EXPECT_EQ(violations, 0);
}

TEST(BlockingStagingWorkspace, CollectionRemovesWhatAnInterruptedDeletionLeft) {
    const TestFolder folder;
    ManualScheduler timers;
    ManualExecutor pool;
    BlockingStagingWorkspace manager(folder / "Staging", StagingGarbageCollector::standard(), timers, pool);
    const auto session = manager.makeSessionDirectory();
    const auto leftover =
        folder / "Staging" / (std::string(BlockingStagingWorkspace::kDeletingPrefix) + "ABC");
    // This stands for a process that ended after detaching a folder but before removing it. The
    // inner folder makes the leftover non-empty, so it takes a recursive removal.
    std::filesystem::create_directories(leftover / "inner");
    (void)manager.collectGarbage(std::chrono::system_clock::now());
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_TRUE(std::filesystem::exists(session));
}
