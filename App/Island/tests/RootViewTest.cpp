// SPDX-License-Identifier: GPL-3.0-or-later
// The root view in every look: where the drop targets are (as the registry receives them), which rows and
// columns exist for the content, and how it follows the presentation.
#include "Toolkit/AnimationTransaction.h"
#include "Toolkit/ChipButton.h"
#include "Toolkit/IslandMetrics.h"
#include "Toolkit/SnapshotTransition.h"
#include "ViewTestSupport.h"
#include "Views/ActionBubbleView.h"
#include "Views/BannerView.h"
#include "Views/CardRowView.h"
#include "Views/CollapsedTabView.h"
#include "Views/HubToolbar.h"
#include "Views/IslandRootView.h"
#include "Views/ShelfSlotView.h"
#include "Views/SubPillsView.h"

#include <gtest/gtest.h>

namespace quillory::island {
namespace {

// Checks the island's root view against real layout results instead of mocks. Tests change the
// shared presentation or app state, call fit() when the panel size depends on that change, then
// read widget geometry and the frames the view put into the registry. Changes wrapped in
// withAnimation are sampled twice: settleViews(0) looks at the first moment of the animation, and
// settleViews() looks at its end. State set before makeRoot() is what the view starts from, while
// later changes test that it follows along.
class RootViewTest : public test::IslandViewTest {
protected:
    IslandRootView& makeRoot(const IslandStyle& style, bool collapsed = false) {
        // The presentation is filled in before the view is built, so the view starts settled in
        // this look instead of changing into it.
        presentation.setStyle(style);
        presentation.setCollapsed(collapsed);
        presentation.setShown(true);
        // A test may call this repeatedly. The new view is built before the assignment destroys
        // the old one, so for a moment both exist on the same registry.
        root = std::make_unique<IslandRootView>(*appState, presentation, registry, services());
        // Lets show() run the normal layout and visibility handling without putting a window on
        // the screen.
        root->setAttribute(Qt::WA_DontShowOnScreen);
        root->show();
        fit();
        return *root;
    }
    // Gives the root the panel size the controller would, and lets the frame report arrive.
    void fit() {
        // Two passes because size and content depend on each other: the panel size comes from
        // heights the views report, and they report those only after being laid out. The first
        // pass brings in the report, the second resizes to it.
        for (int pass = 0; pass < 2; ++pass) {
            root->resize(islandSize(presentation, islandContent(*appState)).toSize());
            settleViews(0);
        }
    }
    [[nodiscard]] std::optional<QRectF> frameOf(const DropTarget& target) const {
        // Empty when the target has no reported frame, so comparing the result with a rectangle
        // fails the check instead of reading a missing value.
        return registry.frame(target);
    }
    static QRectF columnAt(double x, double y, QSizeF size) { return {x, y, size.width(), size.height()}; }

    IslandPresentation presentation;
    DropTargetRegistry registry;
    // Declared last so it is destroyed first, while the presentation and registry it works on are
    // still alive.
    std::unique_ptr<IslandRootView> root;
};

TEST_F(RootViewTest, RowLooksPlaceTheShelfSlotAndBubblesBelowTheTopInset) {
    const QSizeF column = ActionBubbleView::frameSize();
    ASSERT_EQ(column, ShelfSlotView::frameSize());
    for (const double inset : {0.0, 24.0, 32.0}) {
        const IslandStyle style = inset > 0 ? IslandStyle::notch(inset) : IslandStyle::floating();
        makeRoot(style);
        // Only the inset moves the row down; within the row the column is centred, rounded to a
        // whole pixel.
        const double y = inset + std::round((root::kTopRowHeight - column.height()) / 2);
        EXPECT_EQ(frameOf(DropTarget::shelf()), columnAt(14, y, column)) << inset;
        // The shelf slot starts at 14 and is 72 wide with a gap of 10, so the first bubble starts
        // at 96. Each further one is 72 + 10 = 82 to the right.
        double x = 14 + 72 + 10;
        for (const DropActionKind action : processingActions()) {
            EXPECT_EQ(frameOf(DropTarget::action(action)), columnAt(x, y, column)) << inset;
            x += 82;
        }
        // The shelf slot plus four action bubbles; no pills, as no bubble is open.
        EXPECT_EQ(registry.frames().size(), 5u);
        // x is 14 + 82 + 36 = 132, the middle of the first bubble, which spans 96 to 168.
        EXPECT_EQ(registry.target({14 + 82 + 36, y + 24}), DropTarget::action(DropActionKind::cutout));
        // The toolbar (hide only) stands at the trailing end of the row.
        EXPECT_FALSE(root->toolbar()->isHidden());
        // QRect::right() is left + width - 1, so adding 1 gives the true edge, 14 short of the 600
        // wide panel.
        EXPECT_EQ(root->toolbar()->geometry().right() + 1, 600 - 14);
    }
}

TEST_F(RootViewTest, SideLooksStackTheBubblesAndSwapColumnsAtTheRightEdge) {
    const QSizeF column = ActionBubbleView::frameSize();
    makeRoot(IslandStyle::side(true));
    EXPECT_EQ(root->width(), 96);
    EXPECT_EQ(frameOf(DropTarget::shelf()), columnAt(12, 10, column));
    EXPECT_EQ(frameOf(DropTarget::action(DropActionKind::cutout)),
              columnAt(12, 10 + column.height() + 6, column));
    EXPECT_TRUE(root->toolbar()->isHidden()); // no card row, no toolbar

    appState->addToShelf({file("a.png")});
    settle();
    fit();
    // The bubble column of 96, a gap of 10 and a card column of 300.
    EXPECT_EQ(root->width(), 406);
    EXPECT_EQ(frameOf(DropTarget::shelf()), columnAt(12, 10, column));
    EXPECT_FALSE(root->toolbar()->isHidden());
    EXPECT_GE(root->cardRow()->x(), 106);

    presentation.setStyle(IslandStyle::side(false));
    fit();
    // Mirrored: the cards take 0 to 300, the gap ends at 310, and the slot keeps its inset of 12
    // within its column.
    EXPECT_EQ(frameOf(DropTarget::shelf()), columnAt(310 + 12, 10, column)); // the bubble column on the right
    EXPECT_EQ(root->cardRow()->x(), 0);

    // An open bubble alone brings the card column, with its pills but without the toolbar.
    appState->clearShelf();
    // The dragged kind decides which presets the open Compress bubble offers, hence the PDF preset
    // looked up below.
    appState->setDragKind(MediaKind::pdf);
    appState->setExpandedBubble(DropActionKind::compress);
    settle();
    fit();
    EXPECT_EQ(root->width(), 406);
    EXPECT_TRUE(root->toolbar()->isHidden());
    const auto pill = frameOf(DropTarget::compress(CompressionPreset::pdfScreen144DPI));
    ASSERT_TRUE(pill);
    EXPECT_EQ(*pill, QRectF(10, 10, 280, 30)); // spanning the column, inside its padding
}

TEST_F(RootViewTest, PillsJoinTheTargetsWhileTheirBubbleIsOpen) {
    makeRoot(IslandStyle::floating());
    appState->setDragKind(MediaKind::image);
    appState->setExpandedBubble(DropActionKind::compress);
    fit();
    // The pill row adds 44 to the plain height of 108: a pill 30 high with 7 above and below it.
    EXPECT_EQ(root->height(), 108 + 44);
    const auto smart = frameOf(DropTarget::compress(CompressionPreset::imageSmart));
    ASSERT_TRUE(smart);
    EXPECT_EQ(smart->topLeft(), QPointF(14, 96 + 7));
    // The five usual targets plus four image presets.
    EXPECT_EQ(registry.frames().size(), 9u);
    // A point on a pill that overlaps nothing else, and one on the Compress bubble.
    EXPECT_EQ(registry.target(smart->center()), DropTarget::compress(CompressionPreset::imageSmart));

    // Closing with an animation: the pills slide away but take no drops from the start.
    withAnimation(motion::kCloseBubble, [&] { appState->setExpandedBubble(std::nullopt); });
    // Handles the pending updates without letting the animation run out, so the pills are still
    // partly revealed here.
    settleViews(0);
    EXPECT_GT(root->pillsReveal(), 0);
    EXPECT_EQ(registry.frames().size(), 5u);
    settleViews();
    EXPECT_EQ(root->pillsReveal(), 0);
    EXPECT_TRUE(root->pills()->isHidden());
}

TEST_F(RootViewTest, TheCardRowTakesTheHeightItReported) {
    makeRoot(IslandStyle::floating());
    appState->addToShelf({file("a.png")});
    settle();
    fit();
    ASSERT_FALSE(root->cardRow()->isHidden());
    // The shelf card alone: its height plus the card row's padding, within 120...320.
    const double reported = root->cardRow()->contentSize().height();
    // The panel is sized from the app state's value and the row is laid out by the view, so both
    // must hold the same height.
    EXPECT_EQ(appState->cardRowContentHeight(), reported);
    EXPECT_EQ(root->cardRow()->geometry(), QRect(0, 96, 600, static_cast<int>(cardRowHeight(reported))));
    // The 108 is the 96 above the cards plus 12 that remain below them.
    EXPECT_EQ(root->height(), 108 + cardRowHeight(reported));
    appState->showBanner("Copied", IslandBanner::Style::success);
    settle();
    fit();
    EXPECT_EQ(root->bannerView()->geometry(),
              QRect(0, 96 + static_cast<int>(cardRowHeight(reported)), 600, 34));
}

TEST_F(RootViewTest, TheClearedBannersUndoBringsTheShelfBack) {
    makeRoot(IslandStyle::floating());
    appState->addToShelf({file("a.png")});
    settle();
    appState->clearIsland();
    settle();
    fit();
    ASSERT_TRUE(appState->shelf().empty());
    const BannerView* banner = root->bannerView();
    // isVisible() also needs every parent to be shown, so this is stricter than the isHidden()
    // checks elsewhere, which only look at the widget's own flag.
    ASSERT_TRUE(banner->isVisible());
    ASSERT_TRUE(banner->actionButton()->isVisible());
    EXPECT_EQ(banner->actionButton()->text(), "Undo");
    // The chip sits at the banner's right end, beside the text, not over it.
    EXPECT_LE(banner->actionButton()->geometry().right(), banner->width() - 12);
    EXPECT_FALSE(banner->isCut());
    banner->actionButton()->click();
    settle();
    EXPECT_EQ(appState->shelf().size(), 1u);
    EXPECT_FALSE(appState->banner());
}

TEST_F(RootViewTest, AFoldedIslandShowsTheTabAndReportsNoTargets) {
    makeRoot(IslandStyle::floating());
    EXPECT_EQ(registry.frames().size(), 5u);
    presentation.setCollapsed(true);
    fit();
    EXPECT_FALSE(root->collapsedTab()->isHidden());
    EXPECT_TRUE(root->hub()->isHidden());
    EXPECT_TRUE(registry.frames().empty());
    // With the island unfolded, x = 110 falls within the first bubble's column.
    EXPECT_EQ(registry.target({110, 20}), std::nullopt);

    int expands = 0;
    // Set after the view was built, so the tab's callback has to look up the root's handler when
    // it is called, not keep an earlier copy.
    root->onExpand = [&] { ++expands; };
    root->collapsedTab()->onExpand();
    EXPECT_EQ(expands, 1);
    int closes = 0;
    root->onClose = [&] { ++closes; };
    root->toolbar()->onClose();
    EXPECT_EQ(closes, 1);
}

TEST_F(RootViewTest, TheHubScalesInWhenShownAndTakesDropsWhileItArrives) {
    // makeRoot() would start with the island shown, so this test builds the view itself, hidden,
    // and sizes it by hand to the plain 600 by 108.
    presentation.setShown(false);
    presentation.setStyle(IslandStyle::floating());
    root = std::make_unique<IslandRootView>(*appState, presentation, registry, services());
    root->setAttribute(Qt::WA_DontShowOnScreen);
    root->show();
    root->resize(600, 108);
    settleViews(0);
    EXPECT_TRUE(registry.frames().empty());

    withAnimation(motion::kShow, [&] { presentation.setShown(true); });
    settleViews(0);
    const SnapshotTransition* transition = SnapshotTransition::running(root->hub());
    ASSERT_NE(transition, nullptr);
    EXPECT_TRUE(transition->isAppearing());
    // The transition has not advanced yet, so the pose is exactly the starting scale.
    EXPECT_DOUBLE_EQ(transition->currentPose().scale, root::kHiddenHubScale);
    EXPECT_EQ(registry.frames().size(), 5u);
    settleViews();
    EXPECT_EQ(SnapshotTransition::running(root->hub()), nullptr);
    EXPECT_FALSE(root->hub()->isHidden());

    withAnimation(motion::kHide, [&] { presentation.setShown(false); });
    settleViews();
    EXPECT_TRUE(root->hub()->isHidden());
    EXPECT_TRUE(registry.frames().empty());
}

TEST_F(RootViewTest, FoldingCrossFadesTheHubAndTheTab) {
    makeRoot(IslandStyle::floating());
    withAnimation(motion::kCollapse, [&] { presentation.setCollapsed(true); });
    settleViews(0);
    const SnapshotTransition* leaving = SnapshotTransition::running(root->hub());
    ASSERT_NE(leaving, nullptr);
    EXPECT_FALSE(leaving->isAppearing());
    EXPECT_FALSE(root->collapsedTab()->isHidden());
    // The tab is already present but fully transparent, so the fade begins with the hub's picture
    // alone.
    EXPECT_DOUBLE_EQ(root->collapsedTab()->opacity(), 0);
    EXPECT_TRUE(registry.frames().empty()); // a folding island takes no drops on its targets
    settleViews();
    EXPECT_TRUE(root->hub()->isHidden());
    EXPECT_DOUBLE_EQ(root->collapsedTab()->opacity(), 1);

    withAnimation(motion::kExpand, [&] { presentation.setCollapsed(false); });
    settleViews(0);
    EXPECT_FALSE(root->hub()->isHidden()); // live at once, revealed by the unfolding panel
    EXPECT_FALSE(root->collapsedTab()->isHidden());
    EXPECT_EQ(registry.frames().size(), 5u);
    settleViews();
    EXPECT_TRUE(root->collapsedTab()->isHidden());

    // Without a transaction both change at once.
    presentation.setCollapsed(true);
    // Checked without settling in between: the change must be complete when setCollapsed()
    // returns.
    EXPECT_TRUE(root->hub()->isHidden());
    EXPECT_DOUBLE_EQ(root->collapsedTab()->opacity(), 1);
}

TEST_F(RootViewTest, TheNotchIsAlwaysDark) {
    // The theme is a shared instance that outlives this test, so the override is removed at the
    // end or later tests would run in light. The checks in between are EXPECT, which do not leave
    // the test early and skip that reset.
    IslandTheme::instance().setSchemeOverride(ColorScheme::light);
    makeRoot(IslandStyle::notch(24));
    EXPECT_EQ(root->islandPalette().scheme, ColorScheme::dark);
    presentation.setStyle(IslandStyle::floating());
    EXPECT_EQ(root->islandPalette().scheme, ColorScheme::light);
    IslandTheme::instance().setSchemeOverride(std::nullopt);
}

TEST_F(RootViewTest, ShapesFollowTheBackgroundsForTheWindowMask) {
    makeRoot(IslandStyle::floating());
    // ASSERT because the next line indexes the first shape.
    ASSERT_EQ(root->backgroundShapes().size(), 1u);
    EXPECT_EQ(root->backgroundShapes()[0].rect, QRectF(0, 0, 600, 108));
    EXPECT_FALSE(root->shapeRegion().contains(QPoint(0, 0))); // rounded corners
    // The middle of the 600 by 108 background.
    EXPECT_TRUE(root->shapeRegion().contains(QPoint(300, 54)));

    presentation.setStyle(IslandStyle::side(true));
    appState->showBanner("Copied", IslandBanner::Style::success);
    settle();
    fit();
    // The bubble column and the banner each have their own background.
    EXPECT_EQ(root->backgroundShapes().size(), 2u);
}

} // namespace
} // namespace quillory::island
