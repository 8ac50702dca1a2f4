// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppStateFixture.h"

using namespace quillory;
using namespace quillory::test;
using namespace std::chrono_literals;

namespace {

class AppStateTest : public AppStateFixture {};

} // namespace

TEST_F(AppStateTest, LoadingThePreferencesIsNoChangeButSetsTheCueSwitches) {
    preferences->stored.soundEffectsEnabled = false;
    makeAppState();
    EXPECT_FALSE(appState->preferences().soundEffectsEnabled);
    EXPECT_TRUE(preferences->saved.empty());

    appState->addToShelf({file("a.png")});
    settle();
    EXPECT_TRUE(cues->sounds.empty());
    appState->updatePreferences([](QuilloryPreferences& p) { p.soundEffectsEnabled = true; });
    appState->addToShelf({file("b.png")});
    settle();
    EXPECT_EQ(cues->sounds, (std::vector<std::pair<std::string, float>>{{"message-new-instant", 0.25f}}));
}

TEST_F(AppStateTest, APreferenceChangeIsSavedCopiedToTheCuesAndReportedWithThePreviousValue) {
    std::vector<QuilloryPreferences> reported;
    QObject::connect(appState.get(), &AppState::preferencesChangedFrom,
                     [&](const QuilloryPreferences& previous) { reported.push_back(previous); });
    int notifications = 0;
    QObject::connect(appState.get(), &AppState::preferencesChanged, [&] { ++notifications; });

    appState->setPreferences(appState->preferences());
    EXPECT_TRUE(preferences->saved.empty());
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(notifications, 0);

    appState->updatePreferences([](QuilloryPreferences& p) { p.soundEffectsEnabled = false; });
    ASSERT_EQ(preferences->saved.size(), 1u);
    EXPECT_FALSE(preferences->saved[0].soundEffectsEnabled);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(reported[0].soundEffectsEnabled);
    EXPECT_EQ(notifications, 1);

    appState->handleDrop({file("clip.mov")}, DropTarget::action(DropActionKind::beautify));
    settle();
    EXPECT_TRUE(cues->sounds.empty()); // the failure cue stays silent
}

TEST_F(AppStateTest, TheShelfTakesEachNewFileOnceWithOneCue) {
    const auto measured = folder.write("in/notes.pdf", std::string(1234, 'x'));
    appState->addToShelf({file("a.png"), measured});
    EXPECT_TRUE(appState->shelf().empty()); // measured off the main thread first
    settle();
    ASSERT_EQ(appState->shelf().size(), 2u);
    EXPECT_EQ(appState->shelf()[0].url, file("a.png"));
    EXPECT_EQ(appState->shelf()[0].kind, MediaKind::image);
    EXPECT_EQ(appState->shelf()[1].kind, MediaKind::pdf);
    EXPECT_EQ(appState->shelf()[1].bytes, 1234);
    EXPECT_EQ(cues->sounds.size(), 1u);
    EXPECT_EQ(contentChanges, 1);

    appState->addToShelf({file("a.png"), measured, file("a.png")});
    settle();
    EXPECT_EQ(appState->shelf().size(), 2u);
    EXPECT_EQ(cues->sounds.size(), 1u);
    EXPECT_EQ(contentChanges, 1);

    // Unknown kinds are held too; a file twice in one call is held once.
    appState->addToShelf({file("archive.xyz"), file("archive.xyz")});
    appState->addToShelf({file("b.mov")});
    settle();
    ASSERT_EQ(appState->shelf().size(), 4u);
    EXPECT_EQ(appState->shelf()[2].kind, MediaKind::other);
    EXPECT_EQ(appState->shelf()[3].url, file("b.mov")); // batches land in call order
    EXPECT_EQ(cues->sounds.size(), 3u);
}

TEST_F(AppStateTest, ClearingTheShelfAlsoDropsFilesStillBeingMeasured) {
    appState->addToShelf({file("a.png")});
    settle();
    appState->addToShelf({file("b.png")});
    appState->clearShelf();
    settle();
    EXPECT_TRUE(appState->shelf().empty());
}

TEST_F(AppStateTest, ANewBannerReplacesTheShownOneAndStaysItsOwnDuration) {
    const auto advance = [&](std::chrono::milliseconds by) {
        scheduler.advance(by);
        settle();
    };
    appState->showBanner("first", IslandBanner::Style::info);
    const Uuid first = appState->banner()->id;
    advance(1s);
    appState->showBanner("first", IslandBanner::Style::info);
    ASSERT_TRUE(appState->banner());
    EXPECT_NE(appState->banner()->id, first); // the same text is still a new banner
    advance(3s);
    EXPECT_TRUE(appState->banner()); // 4 s after the first, 3 s after the second
    advance(499ms);
    EXPECT_TRUE(appState->banner());
    advance(1ms);
    EXPECT_FALSE(appState->banner());

    appState->showBanner("Copied", IslandBanner::Style::success, AppState::kCopiedBannerDuration);
    advance(1500ms);
    EXPECT_FALSE(appState->banner());
}

TEST_F(AppStateTest, IslandStateSettersSignalOnlyRealChanges) {
    int changes = 0;
    for (auto signal :
         {&AppState::hoveredTargetChanged, &AppState::expandedBubbleChanged, &AppState::dragKindChanged,
          &AppState::dragFileCountChanged, &AppState::isDragOverIslandChanged,
          &AppState::isFileDragActiveChanged, &AppState::isIslandShownChanged,
          &AppState::cardRowContentHeightChanged, &AppState::isPinnedChanged}) {
        QObject::connect(appState.get(), signal, [&] { ++changes; });
    }
    const auto setAll = [&] {
        appState->setHoveredTarget(DropTarget::compress(CompressionPreset::imageWebP));
        appState->setExpandedBubble(DropActionKind::compress);
        appState->setDragKind(MediaKind::image);
        appState->setDragFileCount(3);
        appState->setDragOverIsland(true);
        appState->setFileDragActive(true);
        appState->setIslandShown(true);
        appState->setCardRowContentHeight(196);
        appState->setPinned(true);
    };
    setAll();
    EXPECT_EQ(changes, 9);
    setAll();
    EXPECT_EQ(changes, 9);
    appState->setHoveredTarget(DropTarget::compress(CompressionPreset::imageExtreme)); // another payload
    appState->togglePin();
    EXPECT_EQ(changes, 11);
    appState->setCardRowContentHeight(std::nan(""));
    appState->setCardRowContentHeight(std::nan(""));
    EXPECT_EQ(changes, 12);
}

// The cut-out engine gets ready only when Cut Out is likely: the island shown for a drag that may carry
// pictures (its kind not yet known, or pictures), or shown with pictures on the shelf. A drag that never
// shows the island, or whose files turn out to be no pictures, asks nothing or stands the engine down once
// the moment's grace has passed without Cut Out coming back.
TEST_F(AppStateTest, TheCutOutGetsReadyOnlyWhenItIsLikely) {
    const auto calls = [&](const char* operation) { return engines->all(operation).size(); };
    const auto grace = [&] {
        scheduler.advance(std::chrono::seconds(3));
        settle();
    };

    // A drag between two folders: the island never shows.
    appState->setFileDragActive(true);
    appState->setFileDragActive(false);
    grace();
    EXPECT_EQ(calls("prepare"), 0u);
    EXPECT_EQ(calls("standDown"), 0u);

    // The island shown for a drag whose files are not known yet, which then enter it as pictures: ready once.
    appState->setFileDragActive(true);
    appState->setIslandShown(true);
    EXPECT_EQ(calls("prepare"), 1u);
    appState->setDragKind(MediaKind::image);
    appState->setDragOverIsland(true);
    EXPECT_EQ(calls("prepare"), 1u);
    // Dropped, the drag ends and the island stays for the card: Cut Out is no longer likely.
    appState->setDragOverIsland(false);
    appState->setFileDragActive(false);
    EXPECT_EQ(calls("standDown"), 0u) << "not before the grace";
    grace();
    EXPECT_EQ(calls("standDown"), 1u);

    // A drag of PDFs shown the island: ready at first, standing down once its kind is known.
    appState->setFileDragActive(true);
    EXPECT_EQ(calls("prepare"), 2u);
    appState->setDragKind(MediaKind::pdf);
    appState->setDragOverIsland(true);
    grace();
    EXPECT_EQ(calls("standDown"), 2u);
    appState->setDragOverIsland(false);
    appState->setFileDragActive(false);
    appState->setIslandShown(false);
    grace();
    EXPECT_EQ(calls("prepare"), 2u);
    EXPECT_EQ(calls("standDown"), 2u);

    // Brought back (the hot key) with a picture on the shelf: ready; hidden again: standing down.
    appState->addToShelf({file("a.png")});
    settle();
    EXPECT_EQ(calls("prepare"), 2u) << "the island is not shown";
    appState->setIslandShown(true);
    EXPECT_EQ(calls("prepare"), 3u);
    appState->setIslandShown(false);
    appState->setIslandShown(true);
    grace();
    EXPECT_EQ(calls("prepare"), 3u) << "back within the grace: still ready";
    EXPECT_EQ(calls("standDown"), 2u);
    appState->setIslandShown(false);
    grace();
    EXPECT_EQ(calls("standDown"), 3u);
}

TEST_F(AppStateTest, CopyingTextPutsItOnTheClipboardWithABanner) {
    appState->copyText("Invoice 42");
    EXPECT_EQ(clipboard->texts, std::vector<std::string>{"Invoice 42"});
    ASSERT_TRUE(appState->banner());
    EXPECT_EQ(appState->banner()->text, "Text copied to the clipboard");
    EXPECT_EQ(appState->banner()->style, IslandBanner::Style::success);
}
