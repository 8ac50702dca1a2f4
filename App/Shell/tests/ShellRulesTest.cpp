// SPDX-License-Identifier: GPL-3.0-or-later
#include "OnboardingStep.h"
#include "SampleScreenshot.h"
#include "TestFolder.h"
#include "WiggleDemoScene.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace quillory::shell {
namespace {

// Pins down the rules of the drag lesson: which step is current, how the looping wiggle animation
// looks at chosen moments, and how the sample picture gets onto the disk. The step and animation
// tests pass plain values to free functions and compare what comes back, with the time or clock
// reading given as an argument, so nothing has to be waited for. The animation tests share one
// bubble order and one panel size, and their expected numbers rest on both. The picture tests each
// work in a folder of their own and check the file as well as the returned value.
Uuid makeID(int n) {
    // The literal ends in eleven zeros, so n must be a single digit to fill the twelve of the last
    // group; the parse result is dereferenced unchecked.
    return *Uuid::parse("00000000-0000-4000-8000-00000000000" + std::to_string(n));
}

TEST(OnboardingStepRule, FollowsDragIslandAndNewBeautifyCards) {
    const Uuid old = makeID(1);
    const Uuid fresh = makeID(2);
    const LessonCard oldCard{old, DropActionKind::beautify};
    const LessonCard freshCard{fresh, DropActionKind::beautify};
    using Initial = std::optional<std::set<Uuid>>;
    struct Case {
        const char* what;
        // Empty and absent differ here: an empty set means no cards existed at the start, so a
        // Beautify card counts as new, while nullopt means the start was not recorded and no card
        // can complete the lesson.
        Initial initial;
        std::vector<LessonCard> cards;
        bool dragging;
        bool islandShown;
        OnboardingStep expected;
    };
    // Completion outranks the drag: a new Beautify card gives done even while dragging with the
    // island open. Otherwise a drag decides between wiggle and drop by whether the island is
    // shown, and without a drag the island makes no difference.
    const std::vector<Case> cases = {
        {"nothing going on", Initial{std::set<Uuid>{}}, {}, false, false, OnboardingStep::pickUp},
        {"island open without a drag", Initial{std::set<Uuid>{}}, {}, false, true, OnboardingStep::pickUp},
        {"a drag", Initial{std::set<Uuid>{}}, {}, true, false, OnboardingStep::wiggle},
        {"a drag with the island open", Initial{std::set<Uuid>{}}, {}, true, true, OnboardingStep::drop},
        {"a card made after opening",
         Initial{std::set<Uuid>{old}},
         {freshCard, oldCard},
         false,
         false,
         OnboardingStep::done},
        {"an empty recorded set: any Beautify card counts",
         Initial{std::set<Uuid>{}},
         {oldCard},
         true,
         true,
         OnboardingStep::done},
        {"a drop on another bubble does not",
         Initial{std::set<Uuid>{}},
         {{fresh, DropActionKind::compress}, {old, DropActionKind::cutout}},
         true,
         true,
         OnboardingStep::drop},
        {"only cards that were there",
         Initial{std::set<Uuid>{old}},
         {oldCard},
         true,
         true,
         OnboardingStep::drop},
        {"not yet recorded: no card completes",
         std::nullopt,
         {freshCard},
         true,
         false,
         OnboardingStep::wiggle},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(onboardingStep(c.initial, c.cards, c.dragging, c.islandShown), c.expected) << c.what;
    }
}

// A row is compared with the position of the current step: at drop, row 0 is behind it and done,
// and row 2 is the step itself. The done step lies past the last row, so it leaves no row current.
TEST(OnboardingStepRule, RowsBeforeTheStepAreDone) {
    EXPECT_EQ(stepRowState(0, OnboardingStep::pickUp), StepRowState::current);
    EXPECT_EQ(stepRowState(1, OnboardingStep::pickUp), StepRowState::upcoming);
    EXPECT_EQ(stepRowState(0, OnboardingStep::drop), StepRowState::done);
    EXPECT_EQ(stepRowState(2, OnboardingStep::drop), StepRowState::current);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(stepRowState(row, OnboardingStep::done), StepRowState::done) << row;
    }
}

// Beautify is at index 2, which is why the third entry of bubbleScales is the one that grows
// below. Reordering this list moves the drop target and changes the expected distances.
const std::vector<DropActionKind> kBubbles = {DropActionKind::cutout, DropActionKind::compress,
                                              DropActionKind::beautify, DropActionKind::smartRename};
const QSizeF kPanel(300, 200);

TEST(WiggleDemo, SceneAtTheLoopsMoments) {
    // The file's resting place as fractions of the panel, here (102, 112). The other positions are
    // measured from it.
    const QPointF s(0.34 * 300, 0.56 * 200);
    EXPECT_DOUBLE_EQ(wiggleDemoIslandWidth(4), 140);

    const auto rest = wiggleDemoScene(0.1, kPanel, kBubbles);
    EXPECT_EQ(rest.fileCentre, s);
    EXPECT_FALSE(rest.arrowShown);
    EXPECT_FALSE(rest.islandShown);
    EXPECT_DOUBLE_EQ(rest.islandOpacity, 0);

    const auto swing = wiggleDemoScene(0.45, kPanel, kBubbles);
    EXPECT_NEAR(swing.wiggleOffset, 20, 1e-9);
    EXPECT_TRUE(swing.arrowShown);
    EXPECT_EQ(swing.arrowCentre, QPointF(s.x(), s.y() + 34));

    // The offset passes through zero in mid-swing while the arrow stays, so a zero offset alone
    // does not mean that the file is at rest.
    const auto middle = wiggleDemoScene(0.9, kPanel, kBubbles);
    EXPECT_NEAR(middle.wiggleOffset, 0, 1e-9);
    EXPECT_TRUE(middle.arrowShown);

    const auto glide = wiggleDemoScene(2.4, kPanel, kBubbles);
    EXPECT_NEAR(glide.dropProgress, 0.5, 1e-9);
    // Progress 0.5 has moved the file 59.5; at that rate the whole way is 119, which ends 15 to
    // the right of the island's centre at 104, on the side of the third of the four bubbles.
    EXPECT_NEAR(glide.fileCentre.x() - s.x(), 59.5, 1e-9);
    EXPECT_EQ(glide.bubbleScales, (std::vector<double>{1, 1, 1, 1}));
    EXPECT_TRUE(glide.islandShown);
    EXPECT_EQ(glide.islandCentre, QPointF(s.x() + 104, s.y()));

    // A tenth of a second earlier all bubbles still had normal size, so the target grows only in
    // the later part of the glide.
    const auto grown = wiggleDemoScene(2.5, kPanel, kBubbles);
    EXPECT_EQ(grown.bubbleScales, (std::vector<double>{1, 1, 1.25, 1}));

    const auto fading = wiggleDemoScene(3.2, kPanel, kBubbles);
    EXPECT_NEAR(fading.islandOpacity, 0.75, 1e-9);
    EXPECT_NEAR(fading.fileOpacity, 0.75, 1e-9);
    EXPECT_NEAR(fading.fileScale, 0.2, 1e-9);

    const auto gone = wiggleDemoScene(3.3, kPanel, kBubbles);
    EXPECT_FALSE(gone.islandShown);
    EXPECT_DOUBLE_EQ(gone.islandOpacity, 0);
    EXPECT_DOUBLE_EQ(gone.islandScale, 0.7);
    // Scaled about the midpoint of the scene's left edge.
    EXPECT_NEAR(gone.islandCentre.x(), 0.7 * (s.x() + 104), 1e-9);
    // With the panel 200 high the fixed point is (0, 100). The resting centre (206, 112) therefore
    // shrinks to x = 0.7 * 206 = 144.2 and y = 100 + 0.7 * 12 = 108.4.
    EXPECT_NEAR(gone.islandCentre.y(), 100 + 0.7 * (s.y() - 100), 1e-9);
}

TEST(WiggleDemo, StillFrameUnderReducedMotion) {
    // The still frame: file at rest at S, island fully shown, no arrow, Beautify at normal size.
    const auto still = wiggleDemoScene(2.0, kPanel, kBubbles);
    // Compared with the scene's own start and not with a computed point, so the time 2.0 has to
    // lie after the wiggle and before the glide.
    EXPECT_EQ(still.fileCentre, still.start);
    EXPECT_TRUE(still.islandShown);
    EXPECT_DOUBLE_EQ(still.islandOpacity, 1);
    EXPECT_FALSE(still.arrowShown);
    EXPECT_EQ(still.bubbleScales, (std::vector<double>{1, 1, 1, 1}));
}

TEST(WiggleDemo, PhaseFollowsTheWallClockFrom2001) {
    const Date reference = std::chrono::system_clock::from_time_t(978307200); // 2001-01-01 00:00:00 UTC
    EXPECT_NEAR(wiggleDemoPhase(reference), 0, 1e-9);
    // The loop lasts 3.6 seconds: 5.0 - 3.6 = 1.4.
    EXPECT_NEAR(wiggleDemoPhase(reference + std::chrono::milliseconds(5000)), 1.4, 1e-6);
    const double before = wiggleDemoPhase(reference - std::chrono::milliseconds(100));
    // Before the reference the remainder must wrap upwards, -0.1 + 3.6 = 3.5. A plain fmod would
    // give -0.1, a time outside the loop.
    EXPECT_NEAR(before, 3.5, 1e-6);
}

TEST(SampleScreenshotFile, DrawnOnceAtItsPlaceWithTheTableFlipped) {
    test::TestFolder folder;
    const auto loaded = SampleScreenshot::load(folder.path());
    ASSERT_TRUE(loaded.url);
    EXPECT_EQ(*loaded.url, folder.path() / "Demo" / "Quillory Sample Screenshot.png");
    // Private, like everything in staging.
    struct stat info {};
    ASSERT_EQ(::stat(loaded.url->c_str(), &info), 0);
    // The mask includes the set-id and sticky bits, so the mode has to match exactly and not
    // merely include owner access.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(loaded.url->parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    // Decoded from the file, not taken from loaded.image, so this checks what was really written.
    const QImage image(QString::fromStdString(loaded.url->string()));
    ASSERT_EQ(image.size(), QSize(1600, 1000));
    // The grey title bar is at the top of the picture, its red close dot at the left.
    const QColor titleBar = image.pixelColor(800, 20);
    EXPECT_NEAR(titleBar.redF(), 0.92, 0.01);
    EXPECT_NEAR(titleBar.blueF(), 0.94, 0.01);
    const QColor closeDot = image.pixelColor(32, 30);
    EXPECT_GT(closeDot.redF(), 0.9);
    EXPECT_LT(closeDot.greenF(), 0.5);
    // Near the bottom edge the colour must differ; in a picture drawn upside down the title bar
    // would be found here.
    EXPECT_NE(image.pixelColor(800, 985), titleBar);

    // An existing file is used as it is.
    const auto firstWrite = std::filesystem::last_write_time(*loaded.url);
    const auto again = SampleScreenshot::load(folder.path());
    // An unchanged write time shows that the second load read the file and did not draw it again
    // with the same content.
    EXPECT_EQ(std::filesystem::last_write_time(*again.url), firstWrite);
    EXPECT_FALSE(again.image.isNull());
}

TEST(SampleScreenshotFile, UnreadableFileIsDrawnAgain) {
    test::TestFolder folder;
    const auto path = SampleScreenshot::location(folder.path());
    std::filesystem::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary);
        // The full eight-byte PNG signature followed by text: the file exists and starts like a
        // PNG, so only decoding it reveals that it is unusable.
        out << "\x89PNG\r\n\x1a\n truncated";
    }
    const auto loaded = SampleScreenshot::load(folder.path());
    ASSERT_TRUE(loaded.url);
    ASSERT_FALSE(loaded.image.isNull());
    EXPECT_EQ(loaded.image.size(), QSize(1600, 1000));
    // The broken file itself must have been replaced; returning a freshly drawn image alone would
    // leave the next load with the same problem.
    EXPECT_FALSE(QImage(QString::fromStdString(path.string())).isNull());
    // Nothing else is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

} // namespace
} // namespace quillory::shell
