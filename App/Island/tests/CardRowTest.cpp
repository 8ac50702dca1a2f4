// SPDX-License-Identifier: GPL-3.0-or-later
// The card row and the shelf stack over a real app state: order and spacing, the height the row reports,
// scrolling, and the shelf pile.
#include "Views/CardRowView.h"
#include "Views/DragOutSourceView.h"
#include "Toolkit/IconButton.h"
#include "Toolkit/IslandMetrics.h"
#include "Toolkit/IslandPaletteScope.h"
#include "Toolkit/IslandText.h"
#include "Views/ResultCardView.h"
#include "Views/ShelfStackCardView.h"
#include "ViewTestSupport.h"

#include <QWheelEvent>

#include <gtest/gtest.h>

namespace quillory::island {
namespace {

using quillory::test::EngineCall;
using quillory::test::FakeEngines;

// Fills a real app state by dropping and shelving files, then builds the card row, its column form
// or the shelf pile over it at a fixed size and checks what they lay out and draw. Influence runs
// both ways: list changes in the app state reach the views once settle() has run, and the
// horizontal row writes its content height back into the app state. The fixture adds only a helper
// for shelving; drops, services and engines come from its base.
class CardRowTest : public test::IslandViewTest {
protected:
    // Names are the prefix plus an index, so shelve(2) adds shelved0.png and shelved1.png, the
    // last being the newest. A second call in the same test needs another prefix to get different
    // names.
    void shelve(int count, const std::string& prefix = "shelved") {
        std::vector<std::filesystem::path> files;
        for (int i = 0; i < count; ++i) {
            files.push_back(file(prefix + std::to_string(i) + ".png"));
        }
        appState->addToShelf(files);
        settle();
    }
};

TEST_F(CardRowTest, TheRowHoldsTheShelfThenTheCardsNewestFirst) {
    shelve(2);
    const Uuid oldest = drop({file("a.png")}, DropTarget::action(DropActionKind::compress)).id();
    const Uuid middle = drop({file("b.png")}, DropTarget::action(DropActionKind::cutout)).id();
    const Uuid newest = drop({file("c.png")}, DropTarget::action(DropActionKind::beautify)).id();
    CardRowView row(*appState, false, services());
    row.resize(600, 200);
    ASSERT_NE(row.shelfStack(), nullptr);
    ASSERT_EQ(row.cards().size(), 3u);
    EXPECT_EQ(row.cards()[0]->cardID(), newest);
    EXPECT_EQ(row.cards()[1]->cardID(), middle);
    EXPECT_EQ(row.cards()[2]->cardID(), oldest);
    EXPECT_EQ(row.shelfStack()->pos(), QPoint(12, 8));
    // Each place is 168 wide with a gap of 10 after it, and the row starts at 12. The shelf takes
    // the first place, so the cards begin at 190 and 368; four places make a content width of 12 +
    // 672 + 30 + 12 = 726.
    EXPECT_EQ(row.cards()[0]->x(), 12 + 168 + 10);
    EXPECT_EQ(row.cards()[1]->x(), 12 + 2 * (168 + 10));
    EXPECT_EQ(row.contentSize().width(), 12 + 4 * 168 + 3 * 10 + 12);

    // Views are kept across list changes and leave with their cards.
    ResultCardView* kept = row.cardView(middle);
    appState->removeCard(newest);
    settle();
    // Compares pointers: the view of a remaining card must be the same object, not a new one built
    // for the same card.
    EXPECT_EQ(row.cardView(middle), kept);
    EXPECT_EQ(row.cardView(newest), nullptr);
    appState->clearShelf();
    settle();
    EXPECT_EQ(row.shelfStack(), nullptr);
}

TEST_F(CardRowTest, TheRowReportsItsHeightBeyondHalfAPixel) {
    drop({file("a.png")}, DropTarget::action(DropActionKind::compress));
    CardRowView row(*appState, false, services());
    row.resize(600, 200);
    const double measured = row.contentSize().height();
    EXPECT_EQ(measured, row.cards()[0]->height() + 2 * cardRow::kVerticalPadding);
    EXPECT_EQ(appState->cardRowContentHeight(), measured); // the first measurement is reported too

    struct Case {
        double stored;
        double after;
    };
    // A stored height is replaced only when it differs by more than half a pixel: 0.4 and exactly
    // 0.5 are left alone, 0.7 is corrected.
    const Case cases[] = {{measured - 0.4, measured - 0.4},
                          {measured + 0.5, measured + 0.5},
                          {measured - 0.7, measured},
                          {0, measured}};
    for (const Case& c : cases) {
        appState->setCardRowContentHeight(c.stored);
        // Measures again with no change to the cards, so the stored height alone decides whether a
        // report is made.
        row.sync();
        EXPECT_EQ(appState->cardRowContentHeight(), c.after) << c.stored;
    }

    // A taller card raises the height the row reports.
    EngineCall& call = *engines->pending("compress").at(0);
    FakeEngines::succeed(call, FakeEngines::artifactFor(call, DropActionKind::compress));
    settle();
    EXPECT_GT(appState->cardRowContentHeight(), measured);
}

TEST_F(CardRowTest, TheColumnNeverReportsAHeight) {
    shelve(1);
    drop({file("a.png")}, DropTarget::action(DropActionKind::compress));
    CardRowView column(*appState, true, services());
    column.resize(300, 400);
    column.show();
    // The column has been laid out and shown by now, so a report would have replaced the zero.
    EXPECT_EQ(appState->cardRowContentHeight(), 0);
    // The column centres its 168-wide items in 300, which puts them at x = 66, and stacks them
    // downwards with the same gap of 10.
    EXPECT_EQ(column.shelfStack()->pos(), QPoint((300 - 168) / 2, 8));
    EXPECT_EQ(column.cards()[0]->y(), 8 + column.shelfStack()->height() + 10);
}

TEST_F(CardRowTest, AVerticalWheelScrollsTheRow) {
    for (int i = 0; i < 6; ++i) {
        drop({file("x" + std::to_string(i) + ".png")}, DropTarget::action(DropActionKind::compress));
    }
    CardRowView row(*appState, false, services());
    row.resize(600, 200);
    ASSERT_GT(row.contentSize().width(), 600);
    // One notch of an ordinary mouse wheel: no pixel delta, only an angle of -120 on the vertical
    // axis, which the row has to turn into horizontal movement.
    QWheelEvent down(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&row, &down);
    EXPECT_GT(row.scrollOffset(), 0);
    row.scrollTo(1e6);
    // The request is clamped to the end. Six cards need 12 + 6 · 168 + 5 · 10 + 12 = 1082, so the
    // largest offset is 482.
    EXPECT_EQ(row.scrollOffset(), row.contentSize().width() - 600);
    // At that offset the last card starts at 902 - 482 = 420, and its width plus the end padding
    // of 12 reaches exactly 600.
    EXPECT_EQ(row.cards().back()->mapTo(&row, QPoint(0, 0)).x() + 168 + 12, 600);
}

TEST_F(CardRowTest, EndsWithMoreCardsBeyondThemFadeIntoTheBackground) {
    for (int i = 0; i < 4; ++i) {
        drop({file("x" + std::to_string(i) + ".png")}, DropTarget::action(DropActionKind::compress));
    }
    CardRowView row(*appState, false, services());
    row.resize(600, 200);
    // The fourth card is cut at the right end: that end fades, the start (nothing before it) does not.
    ASSERT_GT(row.contentSize().width(), 600);
    EXPECT_FALSE(row.fadedEnds().start);
    EXPECT_TRUE(row.fadedEnds().end);
    // The veil at the end is the background's colour at the very edge: the cut card's border does not show.
    QImage image(row.size(), QImage::Format_ARGB32_Premultiplied);
    // A transparent start means that the alpha read below comes from the row's own painting alone.
    image.fill(Qt::transparent);
    row.render(&image);
    const QColor surface = islandPaletteOf(&row).surface;
    const QColor edge = image.pixelColor(599, 100);
    EXPECT_NEAR(edge.alphaF(), surface.alphaF(), 0.05);
    row.scrollTo(1e6);
    EXPECT_TRUE(row.fadedEnds().start);
    EXPECT_FALSE(row.fadedEnds().end);
    // Four cards are 726 wide, which leaves 126 to scroll; 40 lies between the two ends, so cards
    // are cut on both sides.
    row.scrollTo(40);
    EXPECT_TRUE(row.fadedEnds().start && row.fadedEnds().end);
    // A column tall enough for every card: nothing fades.
    CardRowView column(*appState, true, services());
    column.resize(300, 2000);
    EXPECT_FALSE(column.fadedEnds().any());
}

TEST_F(CardRowTest, TheShelfPileShowsTheNewestThreeTiltedAndDragsEverything) {
    shelve(1);
    ShelfStackCardView single(*appState, services());
    ASSERT_EQ(single.pile().size(), 1u);
    // The second member of a pile entry is its tilt. A lone entry already takes the first tilt,
    // -5, instead of lying straight.
    EXPECT_EQ(single.pile()[0].second, -5);
    EXPECT_TRUE(single.badgeText().isEmpty());
    EXPECT_EQ(single.footerText(), "shelved0.png");

    shelve(4, "more"); // five entries in all
    ASSERT_EQ(appState->shelf().size(), 5u);
    ShelfStackCardView five(*appState, services());
    const auto pile = five.pile();
    ASSERT_EQ(pile.size(), 3u);
    // With five entries the pile holds indices 2, 3 and 4 in shelf order, and later ones lie on
    // top.
    EXPECT_EQ(pile[0].first.url, appState->shelf()[2].url);
    EXPECT_EQ(pile[2].first.url, appState->shelf()[4].url); // the newest on top
    EXPECT_EQ(pile[0].second, -5);
    EXPECT_EQ(pile[1].second, 0);
    EXPECT_EQ(pile[2].second, 5);
    EXPECT_EQ(five.badgeText(), QString::fromUtf8("×5"));
    EXPECT_EQ(five.footerText(), "Drag out together, or onto an action");
    // The invitation is never cut in the middle: it wraps onto the footer's two lines, whole.
    QStringList drawn;
    setTextDrawObserver([&](const DrawnText& text) {
        drawn << text.text;
        return true;
    });
    (void)five.grab();
    // The observer captures the local list by reference, so it must be removed before the list
    // goes out of scope, and before anything else draws text.
    setTextDrawObserver({});
    // indexOf() gives -1 when the badge was not drawn, which becomes 0 here and is caught by the
    // assertion below.
    const qsizetype footer = drawn.indexOf(five.badgeText()) + 1; // header, badge, then the footer
    ASSERT_GT(footer, 0);
    // Joining the drawn lines with spaces must give back the full sentence; an elided line would
    // differ.
    EXPECT_EQ(drawn.mid(footer).join(QLatin1Char(' ')), five.footerText());
    std::vector<std::filesystem::path> all;
    for (const ShelfEntry& entry : appState->shelf()) {
        all.push_back(entry.url);
    }
    // The drag carries all five files, including the two that the pile does not show.
    EXPECT_EQ(five.dragHandle()->urls(), all);
    EXPECT_EQ(five.dragHandle()->geometry(), five.pileRect().toRect());

    five.clearButton()->click();
    settle();
    EXPECT_TRUE(appState->shelf().empty());
}

} // namespace
} // namespace quillory::island
