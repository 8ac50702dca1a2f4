// SPDX-License-Identifier: GPL-3.0-or-later
// The hub's small views over a real app state: pills per kind and count, hover and dimming of the bubbles,
// the shelf badge, the toolbar per content, the folded tab's count and spinner, the banner's line limit.
#include "Views/ActionBubbleView.h"
#include "Views/BannerView.h"
#include "Views/CollapsedTabView.h"
#include "Views/HubToolbar.h"
#include "Toolkit/IconButton.h"
#include "Toolkit/IslandMetrics.h"
#include "Toolkit/IslandText.h"
#include "Views/ShelfSlotView.h"
#include "Views/SubPillsView.h"
#include "ViewTestSupport.h"

#include <QMouseEvent>

#include <gtest/gtest.h>

namespace quillory::island {
namespace {

// Builds the hub's views on one app state, changes that state and checks what the views then show.
// The tests set the dragged kind, file count, hovered target or shelf and read titles, scales,
// button states or painted pixels back; clicks go the other way, from a view to the state or a
// callback. Animated values are read after settleViews or a step of the clock, and what follows
// from added shelf files after settle, so the order of change, settling and check matters.
class HubViewsTest : public test::IslandViewTest {};

QStringList pillTitles(const SubPillsView& view) {
    QStringList titles;
    for (const PillView* pill : view.pills()) {
        titles << pill->title();
    }
    return titles;
}

TEST_F(HubViewsTest, PillsFollowTheBubbleTheDraggedKindAndTheFileCount) {
    struct Case {
        DropActionKind bubble;
        std::optional<MediaKind> kind;
        int files;
        QStringList titles;
    };
    const QString screen3 = QStringLiteral("Merge 3 PDFs · Screen 144 DPI");
    const QString email3 = QStringLiteral("Merge 3 PDFs · Email 96 DPI");
    // Among these cases only PDFs react to the count: two videos keep the plain video presets,
    // while three PDFs put the merge in front of each quality. Compress has no pills without a
    // kind or for other files, beautify offers its ratios even without a kind, and cutout has
    // none.
    const Case cases[] = {
        {DropActionKind::compress, MediaKind::image, 1, {"Smart", "WebP", "Extreme", "Strip EXIF"}},
        {DropActionKind::compress, MediaKind::video, 2, {"Discord 10MB", "Email 25MB", "HD Share", "To GIF"}},
        {DropActionKind::compress, MediaKind::pdf, 1, {"Screen 144 DPI", "Email 96 DPI"}},
        {DropActionKind::compress, MediaKind::pdf, 3, {screen3, email3}}, // each names its own quality
        {DropActionKind::compress, std::nullopt, 1, {}},
        {DropActionKind::compress, MediaKind::other, 1, {}},
        {DropActionKind::beautify, std::nullopt, 1, {"Auto", "16:9", "3:4", "1:1"}},
        {DropActionKind::smartRename, MediaKind::video, 1, {"Smart Rename", "Copy Text (OCR)"}},
        {DropActionKind::cutout, MediaKind::image, 1, {}},
    };
    for (const Case& c : cases) {
        appState->setDragKind(c.kind);
        appState->setDragFileCount(c.files);
        // Kind and count were set before the row existed, so it has to read them from the state;
        // no later change announces them.
        SubPillsView row(*appState, false);
        row.resize(600, 44);
        row.setBubble(c.bubble);
        EXPECT_EQ(pillTitles(row), c.titles) << static_cast<int>(c.bubble) << " " << c.files;
    }
    // The labels follow the count while the pills are shown.
    appState->setDragKind(MediaKind::pdf);
    appState->setDragFileCount(1);
    SubPillsView row(*appState, false);
    row.setBubble(DropActionKind::compress);
    // No new setBubble call follows: the row has to relabel its pills on the count change alone.
    appState->setDragFileCount(2);
    EXPECT_EQ(pillTitles(row), QStringList({"Merge 2 PDFs · Screen 144 DPI", "Merge 2 PDFs · Email 96 DPI"}));
}

TEST_F(HubViewsTest, PillsLayOutInARowFromTheLeadingEdgeOrSpanAColumn) {
    appState->setDragKind(MediaKind::image);
    SubPillsView row(*appState, false);
    row.resize(600, 44);
    row.setBubble(DropActionKind::compress);
    double x = pill::kRowHorizontalPadding;
    for (PillView* pill : row.pills()) {
        // The widget is larger than the pill at rest, so the paint margins come off before
        // measuring. Widget geometry is in whole pixels while a natural width may be a fraction,
        // hence the tolerance of 1.
        const QRectF frame =
            QRectF(pill->geometry())
                .marginsRemoved(PillView::paintMargins(QSizeF(pill->naturalWidth(), pill::kHeight)));
        EXPECT_NEAR(frame.left(), x, 1);
        EXPECT_NEAR(frame.top(), (44 - pill::kHeight) / 2, 0.5);
        x = frame.right() + pill::kRowSpacing;
    }
    SubPillsView column(*appState, true);
    column.resize(280, 200);
    column.setBubble(DropActionKind::smartRename);
    ASSERT_EQ(column.pills().size(), 2u);
    // A pill in a column takes the full 280 pixels from x = 0; the row's leading padding does not
    // apply here.
    const QRectF second =
        QRectF(column.pills()[1]->geometry()).marginsRemoved(PillView::paintMargins({280, pill::kHeight}));
    EXPECT_EQ(second, QRectF(0, pill::kHeight + pill::kColumnSpacing, 280, pill::kHeight));
    EXPECT_EQ(column.columnHeight(), 2 * pill::kHeight + pill::kColumnSpacing);

    // Hovered, a pill that spans the column grows sideways only into the panel's padding; a row's pill
    // grows by the full hover scale.
    const auto paintedSpan = [](const PillView& pill) {
        // Measures ink instead of geometry, as the widget's size includes the margins. Pixels with
        // an alpha of 8 or less are ignored as too faint. A picture without ink gives a negative
        // span, for a width of 100 it is -1 - 100 + 1 = -100, which fails the checks below.
        QImage image(pill.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const_cast<PillView&>(pill).render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        int left = image.width();
        int right = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) > 8) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        return right - left + 1;
    };
    // Hovering is part of the app state and is set by target here; no pointer event is involved.
    appState->setHoveredTarget(row.pills()[0]->target());
    settleViews();
    const double rowWidth = row.pills()[0]->naturalWidth();
    EXPECT_NEAR(paintedSpan(*row.pills()[0]), rowWidth * pill::kHoverScale, 2);
    appState->setHoveredTarget(column.pills()[0]->target());
    settleViews();
    // The growth applies on each side, hence twice.
    EXPECT_NEAR(paintedSpan(*column.pills()[0]), 280 + 2 * pill::kColumnHoverGrowth, 2);
}

TEST_F(HubViewsTest, ABubbleIsHoveredThroughItsPillsAndDimmedForKindsItCannotTake) {
    // The target is a single preset, not the bubble; its bubble has to count as hovered all the
    // same.
    const DropTarget webp = DropTarget::compress(CompressionPreset::imageWebP);
    appState->setHoveredTarget(webp);
    EXPECT_TRUE(ActionBubbleView::isHovered(*appState, DropActionKind::compress));
    EXPECT_FALSE(ActionBubbleView::isHovered(*appState, DropActionKind::cutout));
    appState->setHoveredTarget(DropTarget::shelf());
    EXPECT_FALSE(ActionBubbleView::isHovered(*appState, DropActionKind::compress));

    using enum DropActionKind;
    struct Case {
        std::optional<MediaKind> kind;
        std::vector<DropActionKind> dimmed;
    };
    // A kind dims the bubbles that cannot take it: a PDF can still be compressed and renamed,
    // while other files leave none of the listed four. A missing kind dims nothing.
    const Case cases[] = {
        {MediaKind::video, {cutout, beautify, smartRename}},
        {MediaKind::pdf, {cutout, beautify}},
        {MediaKind::image, {}},
        {MediaKind::other, {cutout, compress, beautify, smartRename}},
        {std::nullopt, {}},
    };
    for (const Case& c : cases) {
        appState->setDragKind(c.kind);
        // Dimming takes both a kind and a drag over the island. The test does not clear the kind
        // when the drag leaves, so the flag alone has to lift the dimming.
        appState->setDragOverIsland(true);
        for (const DropActionKind action : processingActions()) {
            const bool expected = std::find(c.dimmed.begin(), c.dimmed.end(), action) != c.dimmed.end();
            EXPECT_EQ(ActionBubbleView::isDimmed(*appState, action), expected) << static_cast<int>(action);
        }
        appState->setDragOverIsland(false); // the drag left: nothing stays dimmed
        for (const DropActionKind action : processingActions()) {
            EXPECT_FALSE(ActionBubbleView::isDimmed(*appState, action));
        }
    }
}

TEST_F(HubViewsTest, HoverScalesFollowTheirSprings) {
    ActionBubbleView bubble(*appState, DropActionKind::compress);
    ShelfSlotView slot(*appState);
    appState->setHoveredTarget(DropTarget::compress(CompressionPreset::imageSmart));
    // Early in the spring's run the scale has to lie strictly between rest and target; a jump to
    // either end fails.
    clock.advance(0.05);
    EXPECT_GT(bubble.tileScale(), 1.0);
    EXPECT_LT(bubble.tileScale(), bubble::kHoverScale);
    settleViews();
    // Compared almost bit for bit: a settled spring has to rest on its target, not merely near it.
    EXPECT_DOUBLE_EQ(bubble.tileScale(), bubble::kHoverScale);
    EXPECT_DOUBLE_EQ(slot.tileScale(), 1.0);
    appState->setHoveredTarget(DropTarget::shelf());
    settleViews();
    EXPECT_DOUBLE_EQ(bubble.tileScale(), 1.0);
    EXPECT_DOUBLE_EQ(slot.tileScale(), shelfSlot::kHoverScale);

    // With reduced motion the new scale has to apply with no clock step between the change and the
    // check. The setting is static, so it is switched back for the tests that follow.
    MotionSettings::setReduceMotion(true);
    appState->setHoveredTarget(std::nullopt);
    EXPECT_DOUBLE_EQ(slot.tileScale(), 1.0); // at once
    MotionSettings::setReduceMotion(false);
}

TEST_F(HubViewsTest, ShelfBadgeCountsEveryEntry) {
    ShelfSlotView slot(*appState);
    EXPECT_TRUE(slot.badgeText().isEmpty());
    std::vector<std::filesystem::path> files;
    // Twelve distinct names, so the count does not hinge on how repeated files are treated.
    for (int i = 0; i < 12; ++i) {
        files.push_back(file("shot" + std::to_string(i) + ".png"));
    }
    appState->addToShelf(files);
    settle();
    EXPECT_EQ(slot.badgeText(), QString::fromUtf8("×12"));
}

TEST_F(HubViewsTest, ToolbarShowsPinAndClearOnlyWithContent) {
    HubToolbar toolbar(*appState);
    int closes = 0;
    toolbar.onClose = [&] { ++closes; };
    // isHidden reads the state of the button itself. isVisible would be false throughout, as this
    // test never shows the toolbar.
    EXPECT_TRUE(toolbar.pinButton()->isHidden());
    EXPECT_TRUE(toolbar.clearButton()->isHidden());
    EXPECT_EQ(toolbar.sizeHint().width(), toolbar::kButtonSize);
    toolbar.hideButton()->click();
    EXPECT_EQ(closes, 1);

    appState->addToShelf({file("a.png")});
    settle();
    EXPECT_FALSE(toolbar.pinButton()->isHidden());
    EXPECT_FALSE(toolbar.clearButton()->isHidden());
    // Three buttons have two gaps between them; the hide button alone has none.
    EXPECT_EQ(toolbar.sizeHint().width(), 3 * toolbar::kButtonSize + 2 * toolbar::kSpacing);
    EXPECT_EQ(toolbar.pinButton()->symbol(), "pin");
    toolbar.pinButton()->click();
    EXPECT_TRUE(appState->isPinned());
    EXPECT_EQ(toolbar.pinButton()->symbol(), "pin.fill");
    EXPECT_EQ(toolbar.pinButton()->toolTip(), "Keep the island open"); // the same in both states
    EXPECT_EQ(toolbar.clearButton()->toolTip(), "Clear the island");
    EXPECT_EQ(toolbar.hideButton()->toolTip(), "Hide");

    toolbar.clearButton()->click(); // clearing also unpins
    settle();
    EXPECT_TRUE(appState->shelf().empty());
    EXPECT_FALSE(appState->isPinned());
    EXPECT_TRUE(toolbar.pinButton()->isHidden());
}

TEST_F(HubViewsTest, FoldedTabCountsCardsAndShelfAndSpinsWhileACardRuns) {
    CollapsedTabView tab(*appState);
    appState->addToShelf({file("a.png"), file("b.png"), file("c.png")});
    settle();
    // The shelf's 3 files and these 2 cards make the 5 below. The compress calls stay pending
    // until the test answers them, which keeps the spinner on.
    ResultCard& running = drop({file("x.png")}, DropTarget::action(DropActionKind::compress));
    drop({file("y.png")}, DropTarget::action(DropActionKind::compress));
    EXPECT_EQ(tab.countText(), "5");
    for (const IslandStyle& style : {IslandStyle::notch(24), IslandStyle::floating()}) {
        tab.setStyle(style);
        EXPECT_TRUE(tab.showsSpinner());
    }
    // The cards still run; the side look just leaves the spinner out. The test returns to the
    // floating look before they finish, so that the last check sees the spinner stop.
    tab.setStyle(IslandStyle::side(true));
    EXPECT_FALSE(tab.showsSpinner());
    tab.setStyle(IslandStyle::floating());
    // Each pending call is answered, since one card still running would keep the spinner on.
    for (quillory::test::EngineCall* call : engines->pending("compress")) {
        quillory::test::FakeEngines::succeed(
            *call, quillory::test::FakeEngines::artifactFor(*call, DropActionKind::compress));
    }
    settle();
    EXPECT_FALSE(running.state().isRunning());
    EXPECT_FALSE(tab.showsSpinner());

    int expands = 0;
    tab.onExpand = [&] { ++expands; };
    tab.resize(220, 40);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 20), QPointF(100, 20), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(100, 20), QPointF(100, 20), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&tab, &press);
    QCoreApplication::sendEvent(&tab, &release);
    EXPECT_EQ(expands, 1);
}

TEST_F(HubViewsTest, BannerShowsAtMostTwoLinesAndOnlyWhatItsRowHolds) {
    BannerView banner;
    const std::string text =
        "The first line of a long warning that goes on, the second line of it that also goes on and on, and "
        "a third line that no banner shows";
    banner.setBanner(IslandBanner{Uuid::random(), IslandBanner::Style::warning, text});
    // The height is asked for at the width the banner gets, because the line breaks depend on it.
    banner.resize(300, static_cast<int>(banner.naturalHeight(300)));
    const QStringList lines = banner.shownLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));
    EXPECT_TRUE(banner.isCut());
    banner.resize(600, static_cast<int>(panel::kBannerRowHeight)); // the row of the notch and floating looks
    EXPECT_EQ(banner.shownLines().size(), 1);
    // Cut short, the whole text shows on hover; a text that fits has no tooltip to show.
    EXPECT_TRUE(banner.isCut());
    banner.setBanner(IslandBanner{Uuid::random(), IslandBanner::Style::info, "Copied"});
    EXPECT_FALSE(banner.isCut());
}

TEST_F(HubViewsTest, TheFoldedTabStandsItsContentAboveTheBottomInTheRowLooks) {
    appState->addToShelf({file("a.png"), file("b.png")});
    settle();
    // Where the count's glyphs land, from the text drawn when the tab paints.
    auto countBottomGap = [&](const IslandStyle& style, QSize size) {
        CollapsedTabView tab(*appState);
        tab.setStyle(style);
        tab.resize(size);
        std::optional<QRectF> glyphs;
        setTextDrawObserver([&](const DrawnText& drawn) {
            if (drawn.text == tab.countText()) {
                glyphs = drawn.deviceRect;
            }
            return true;
        });
        (void)tab.grab();
        // The observer refers to locals of this lambda, so it has to be removed before they go out
        // of scope.
        setTextDrawObserver({});
        // -1 marks a count that was never drawn; the ASSERT_GT below stops on it, so two missing
        // counts cannot pass as equal gaps.
        return glyphs ? size.height() - glyphs->bottom() : -1.0;
    };
    // The two heights differ by 14, so centred text would give gaps 7 apart, far beyond the
    // tolerance of 0.5.
    const double notch = countBottomGap(IslandStyle::notch(24), QSize(220, 54));
    const double floating = countBottomGap(IslandStyle::floating(), QSize(220, 40));
    ASSERT_GT(notch, 0);
    // The same distance above the bottom edge in both (tab::kBottomPadding below the row), not centred.
    EXPECT_NEAR(floating, notch, 0.5);
    EXPECT_LT(floating, tab::kBottomPadding + 6);
}

} // namespace
} // namespace quillory::island
