// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModelFixture.h"

using namespace quillory;
using namespace quillory::test;
using namespace std::chrono_literals;

namespace {

// Checks the model's preferences, shelf, banners, island state, cut-out preparation and text
// copying against the recording fakes of the fixture. Where the model posts work, a test calls
// settle() to run the worker and main queues dry before it looks at the result; what it asserts
// earlier is what the model does at once. Time moves only when a test advances the scheduler.
class AppStateTest : public ModelFixture {};

} // namespace

TEST_F(AppStateTest, LoadingThePreferencesIsNoChangeButSetsTheCueSwitches) {
    // Set before makeModel(), because the fixture's constructor has already made a model from the
    // default record.
    preferences->stored.soundEffectsEnabled = false;
    makeModel();
    EXPECT_FALSE(model->preferences().soundEffectsEnabled);
    EXPECT_TRUE(preferences->saved.empty());

    model->addToShelf({file("a.png")});
    settle();
    EXPECT_TRUE(cues->sounds.empty());
    // Only sounds are switched off, so the haptic cue still comes through.
    EXPECT_EQ(cues->haptics, std::vector{HapticPattern::alignment});
}

TEST_F(AppStateTest, APreferenceChangeIsSavedCopiedToTheCuesAndReportedWithThePreviousValue) {
    std::vector<QuilloryPreferences> reported;
    QObject::connect(model.get(), &AppState::preferencesChangedFrom,
                     [&](const QuilloryPreferences& previous) { reported.push_back(previous); });
    int notifications = 0;
    QObject::connect(model.get(), &AppState::preferencesChanged, [&] { ++notifications; });

    // Setting an equal value is no change: nothing is saved and neither signal fires.
    model->setPreferences(model->preferences());
    EXPECT_TRUE(preferences->saved.empty());
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(notifications, 0);

    model->updatePreferences([](QuilloryPreferences& p) { p.soundEffectsEnabled = false; });
    ASSERT_EQ(preferences->saved.size(), 1u);
    EXPECT_FALSE(preferences->saved[0].soundEffectsEnabled);
    ASSERT_EQ(reported.size(), 1u);
    // The signal carries the old value, still true, while the saved record already holds false.
    EXPECT_TRUE(reported[0].soundEffectsEnabled);
    EXPECT_EQ(notifications, 1);

    // No engine call is answered here, yet a cue follows: the model itself turns down a movie
    // dropped on Beautify.
    model->handleDrop({file("clip.mov")}, DropTarget::action(DropActionKind::beautify));
    settle();
    EXPECT_TRUE(cues->sounds.empty()); // the failure cue stays silent
    EXPECT_EQ(cues->haptics, std::vector{HapticPattern::generic});
}

TEST_F(AppStateTest, TheShelfTakesEachNewFileOnceWithOneCue) {
    const auto measured = folder.write("in/notes.pdf", std::string(1234, 'x'));
    // a.png does not exist on disk and is taken all the same; the PDF is really written, so that
    // its 1234 bytes can be measured.
    model->addToShelf({file("a.png"), measured});
    EXPECT_TRUE(model->shelf().empty()); // measured off the main thread first
    settle();
    ASSERT_EQ(model->shelf().size(), 2u);
    EXPECT_EQ(model->shelf()[0].url, file("a.png"));
    EXPECT_EQ(model->shelf()[0].kind, MediaKind::image);
    EXPECT_EQ(model->shelf()[1].kind, MediaKind::pdf);
    EXPECT_EQ(model->shelf()[1].bytes, 1234);
    EXPECT_EQ(cues->sounds.size(), 1u);
    EXPECT_EQ(contentChanges, 1);

    // Both files are already held, so the batch adds nothing and gives neither a cue nor a change
    // signal.
    model->addToShelf({file("a.png"), measured, file("a.png")});
    settle();
    EXPECT_EQ(model->shelf().size(), 2u);
    EXPECT_EQ(cues->sounds.size(), 1u);
    EXPECT_EQ(contentChanges, 1);

    // Unknown kinds are held too; a file twice in one call is held once.
    model->addToShelf({file("archive.xyz"), file("archive.xyz")});
    model->addToShelf({file("b.mov")});
    settle();
    ASSERT_EQ(model->shelf().size(), 4u);
    EXPECT_EQ(model->shelf()[2].kind, MediaKind::other);
    EXPECT_EQ(model->shelf()[3].url, file("b.mov")); // batches land in call order
    // One cue for the first batch and one for each of the last two calls make three; the repeated
    // archive adds none.
    EXPECT_EQ(cues->sounds.size(), 3u);
}

TEST_F(AppStateTest, ClearingTheShelfAlsoDropsFilesStillBeingMeasured) {
    model->addToShelf({file("a.png")});
    settle();
    model->addToShelf({file("b.png")});
    // b.png is still waiting to be measured at this point, and its late result must not put it on
    // the emptied shelf.
    model->clearShelf();
    settle();
    EXPECT_TRUE(model->shelf().empty());
}

TEST_F(AppStateTest, ANewBannerReplacesTheShownOneAndStaysItsOwnDuration) {
    const auto advance = [&](std::chrono::milliseconds by) {
        scheduler.advance(by);
        settle();
    };
    model->showBanner("first", IslandBanner::Style::info);
    const Uuid first = model->banner()->id;
    advance(1s);
    model->showBanner("first", IslandBanner::Style::info);
    ASSERT_TRUE(model->banner());
    EXPECT_NE(model->banner()->id, first); // the same text is still a new banner
    // The first banner's 3.5 s run out during this step, and its timer must not take the second
    // one down.
    advance(3s);
    EXPECT_TRUE(model->banner()); // 4 s after the first, 3 s after the second
    // 3 s and 499 ms are 1 ms short of the second banner's own 3.5 s; the next millisecond ends
    // it.
    advance(499ms);
    EXPECT_TRUE(model->banner());
    advance(1ms);
    EXPECT_FALSE(model->banner());

    model->showBanner("Copied", IslandBanner::Style::success, AppState::kCopiedBannerDuration);
    // This banner is gone after 1.5 s, well before the 3.5 s of the others.
    advance(1500ms);
    EXPECT_FALSE(model->banner());
}

TEST_F(AppStateTest, IslandStateSettersSignalOnlyRealChanges) {
    int changes = 0;
    // Nine signals feed one counter, so the first round of setters must add exactly nine and the
    // second nothing.
    for (auto signal :
         {&AppState::hoveredTargetChanged, &AppState::expandedBubbleChanged, &AppState::dragKindChanged,
          &AppState::dragFileCountChanged, &AppState::isDragOverIslandChanged,
          &AppState::isFileDragActiveChanged, &AppState::isIslandShownChanged,
          &AppState::cardRowContentHeightChanged, &AppState::isPinnedChanged}) {
        QObject::connect(model.get(), signal, [&] { ++changes; });
    }
    const auto setAll = [&] {
        model->setHoveredTarget(DropTarget::compress(CompressionPreset::imageWebP));
        model->setExpandedBubble(DropActionKind::compress);
        model->setDragKind(MediaKind::image);
        model->setDragFileCount(3);
        model->setDragOverIsland(true);
        model->setFileDragActive(true);
        model->setIslandShown(true);
        model->setCardRowContentHeight(196);
        model->setPinned(true);
    };
    setAll();
    EXPECT_EQ(changes, 9);
    setAll();
    EXPECT_EQ(changes, 9);
    // The preset is part of the comparison, so the same action with another preset signals; with
    // the pin that makes 9 + 2 = 11.
    model->setHoveredTarget(DropTarget::compress(CompressionPreset::imageExtreme)); // another payload
    model->togglePin();
    EXPECT_EQ(changes, 11);
    // NaN is unequal even to itself, so a plain comparison would signal twice; only the first call
    // may count, 11 + 1 = 12.
    model->setCardRowContentHeight(std::nan(""));
    model->setCardRowContentHeight(std::nan(""));
    EXPECT_EQ(changes, 12);
}

// The cut-out engine gets ready once per drag that may end on Cut Out: a file drag that began (the triggers
// ask) or pictures entering the island; a drag of other files that the drag watcher did not see asks nothing.
TEST_F(AppStateTest, TheCutOutIsPreparedOncePerDragThatMayEndOnIt) {
    const auto prepared = [&] { return engines->all("prepare").size(); };
    model->setFileDragActive(true);
    model->prepareCutout();
    model->setDragKind(MediaKind::image);
    model->setDragOverIsland(true);
    // The start of the drag, the pictures entering and the hover are three occasions within one
    // drag, yet they ask only once.
    model->setHoveredTarget(DropTarget::action(DropActionKind::cutout));
    EXPECT_EQ(prepared(), 1u);
    model->setDragOverIsland(false);
    model->setFileDragActive(false);

    model->setDragKind(MediaKind::pdf);
    model->setDragOverIsland(true);
    EXPECT_EQ(prepared(), 1u);
    model->setDragOverIsland(false);

    // No file drag was announced this time, so the pictures entering the island are what asks;
    // naming the kind again adds nothing.
    model->setDragKind(MediaKind::image);
    model->setDragOverIsland(true);
    EXPECT_EQ(prepared(), 2u);
    model->setDragKind(MediaKind::image);
    EXPECT_EQ(prepared(), 2u);
    model->setDragOverIsland(false);

    // Begun before its files were known, then over the island with them: once more, naming the files (the
    // engine worker must be one that may read them), and no more for that drag.
    const std::vector<std::filesystem::path> photos{"/home/u/Pictures/a.jpg", "/home/u/Pictures/b.jpg"};
    model->setFileDragActive(true);
    model->prepareCutout();
    EXPECT_EQ(prepared(), 3u);
    model->setDraggedFiles(photos);
    model->setDragKind(MediaKind::image);
    model->setDragOverIsland(true);
    ASSERT_EQ(prepared(), 4u);
    EXPECT_EQ(engines->all("prepare").back()->inputs, photos);
    model->setDragOverIsland(false);
    // The file drag has not ended, so reporting the same files again after they left the island
    // must not ask anew.
    model->setDraggedFiles(photos);
    model->setDragKind(MediaKind::image);
    EXPECT_EQ(prepared(), 4u);
}

TEST_F(AppStateTest, CopyingTextPutsItOnTheClipboardWithABanner) {
    // There is no settle() here: the clipboard and the banner are set within the call.
    model->copyText("Invoice 42");
    EXPECT_EQ(clipboard->texts, std::vector<std::string>{"Invoice 42"});
    ASSERT_TRUE(model->banner());
    EXPECT_EQ(model->banner()->text, "Text copied to the clipboard");
    EXPECT_EQ(model->banner()->style, IslandBanner::Style::success);
}
