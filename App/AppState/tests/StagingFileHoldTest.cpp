// SPDX-License-Identifier: GPL-3.0-or-later
// A hold on copied files keeps their staging folders from release and garbage collection while something
// outside the island (the clipboard) still offers them.
#include "StagingFileHold.h"
#include "AppStateFixture.h"
#include "QueuedStagingWorkspace.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quillory::test {
namespace {

TEST(StagingFileHold, EachFolderHoldingAFileIsProtectedOnceUntilTheHoldGoes) {
    TestFolder folder;
    auto staging = std::make_shared<FakeStaging>(folder / "Staging");
    const auto first = staging->root() / "A";
    const auto second = staging->root() / "B";
    std::shared_ptr<void> hold =
        holdStagingFiles(staging, {first / "one.png", first / "two.png", second / "deep" / "three.png",
                                   staging->root() / "loose.png", folder / "elsewhere.png"});
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(staging->protections[first], 1);
    EXPECT_EQ(staging->protections[second], 1);
    EXPECT_EQ(staging->protections.size(), 2u) << "nothing outside a session folder is held";
    hold.reset();
    EXPECT_EQ(staging->protections[first], 0);
    EXPECT_EQ(staging->protections[second], 0);

    EXPECT_EQ(holdStagingFiles(staging, {folder / "elsewhere.png"}), nullptr);
    EXPECT_EQ(holdStagingFiles(nullptr, {first / "one.png"}), nullptr);

    // A hold that outlives the workspace releases nothing and harms nothing.
    hold = holdStagingFiles(staging, {first / "one.png"});
    staging.reset();
    hold.reset();
}

TEST(StagingFileHold, ACardRemovedWhileItsFileIsHeldKeepsTheFile) {
    TestFolder folder;
    ManualExecutor pool;
    ManualScheduler timers;
    auto staging = std::make_shared<QueuedStagingWorkspace>(
        folder / "Staging", StagingGarbageCollector::standard(), pool, timers);
    std::optional<std::filesystem::path> session;
    staging->makeSessionDirectory([&](Outcome<std::filesystem::path> made) {
        session = std::get<std::filesystem::path>(std::move(made));
    });
    pool.runAll();
    ASSERT_TRUE(session.has_value());
    const auto output = *session / "photo_compressed.jpg";
    std::ofstream(output) << "result";

    std::shared_ptr<void> hold = holdStagingFiles(staging, {output});
    staging->release(*session, true); // the card is removed: its folder goes 15 s later if nothing holds it
    timers.advance(std::chrono::seconds(16));
    pool.runAll();
    EXPECT_TRUE(std::filesystem::exists(output)) << "kept while the clipboard offers it";

    hold.reset();
    EXPECT_TRUE(staging->blocking().deleteIfUnprotected(*session)) << "collectable once nothing holds it";
}

} // namespace
} // namespace quillory::test
