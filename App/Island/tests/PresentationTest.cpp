// SPDX-License-Identifier: GPL-3.0-or-later
#include "Controller/IslandPresentation.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillory::island {
namespace {

// Each row gives a look, a collapse state and content, and the exact size they must produce.
// Expanded heights in the floating look build on 108: an open bubble adds 44 (152), and a card row
// adds its measured height after rounding and clamping.
TEST(IslandSizeTest, SizesForEveryLookAndContent) {
    const IslandContent empty;
    // Everything switched on at once, for the rows that must come out the same whatever the island
    // holds: the collapsed looks and the expanded side look.
    IslandContent full;
    full.hasShelfItems = true;
    full.hasCards = true;
    full.bubbleExpanded = true;
    full.bannerShown = true;
    full.cardRowContentHeight = 250.3;
    IslandContent worked; // Compress open, two cards whose card row measured 250.3, a banner
    worked.hasCards = true;
    worked.bubbleExpanded = true;
    worked.bannerShown = true;
    worked.cardRowContentHeight = 250.3;
    IslandContent bubbleOnly;
    bubbleOnly.bubbleExpanded = true;
    // Sets the shelf flag but no cards, so these rows vary nothing but the measured height. The
    // height is rounded up and kept within 120 to 320: 250.01 gives 251, 100.2 gives 120 and 500
    // gives 320. Zero, negative and NaN heights count as not measured and give 196.
    auto shelfWithCardRow = [](double height) {
        IslandContent content;
        content.hasShelfItems = true;
        content.cardRowContentHeight = height;
        return content;
    };
    IslandContent cardsOnly;
    cardsOnly.hasCards = true;
    IslandContent bannerOnly;
    bannerOnly.bannerShown = true;

    struct Case {
        const char* name;
        IslandStyle style;
        bool collapsed;
        IslandContent content;
        QSizeF expected;
    };
    // NaN compares false with everything, so a plain range check could let it through into the
    // size; its row expects the same 196 as an unmeasured card row.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"collapsed notch", IslandStyle::notch(24), true, empty, {220, 54}},
        {"collapsed notch ignores content", IslandStyle::notch(24), true, full, {220, 54}},
        {"collapsed side", IslandStyle::side(true), true, full, {34, 96}},
        {"collapsed floating", IslandStyle::floating(), true, full, {220, 40}},
        {"expanded floating, empty", IslandStyle::floating(), false, empty, {600, 108}},
        {"expanded notch, worked example", IslandStyle::notch(32), false, worked, {600, 469}},
        {"open bubble, no card row", IslandStyle::floating(), false, bubbleOnly, {600, 152}},
        {"card row not measured", IslandStyle::floating(), false, shelfWithCardRow(0), {600, 108 + 196}},
        {"card row negative", IslandStyle::floating(), false, shelfWithCardRow(-3), {600, 108 + 196}},
        {"card row not a number", IslandStyle::floating(), false, shelfWithCardRow(nan), {600, 108 + 196}},
        {"card row clamped up", IslandStyle::floating(), false, shelfWithCardRow(100.2), {600, 108 + 120}},
        {"card row rounded up", IslandStyle::floating(), false, shelfWithCardRow(250.01), {600, 108 + 251}},
        {"card row clamped down", IslandStyle::floating(), false, shelfWithCardRow(500), {600, 108 + 320}},
        {"side, nothing", IslandStyle::side(true), false, empty, {96, 470}},
        {"side, shelf", IslandStyle::side(false), false, shelfWithCardRow(0), {406, 470}},
        {"side, cards", IslandStyle::side(true), false, cardsOnly, {406, 470}},
        {"side, open bubble", IslandStyle::side(true), false, bubbleOnly, {406, 470}},
        {"side, banner", IslandStyle::side(true), false, bannerOnly, {406, 470}},
        {"side ignores rows", IslandStyle::side(true), false, full, {406, 470}},
    };
    // The row's name is streamed because one assertion serves the whole table, and a failure would
    // otherwise not say which row broke.
    for (const Case& c : cases) {
        EXPECT_EQ(islandSize(c.style, c.collapsed, c.content), c.expected) << c.name;
    }
}

// The overload must agree with the three-argument form: a notch of 24, collapsed, gives the same
// 220 by 54 as in the table above.
TEST(IslandSizeTest, PresentationOverloadReadsStyleAndCollapse) {
    IslandPresentation presentation;
    EXPECT_EQ(islandSize(presentation, {}), QSizeF(600, 108)); // floating, not collapsed, by default
    presentation.setStyle(IslandStyle::notch(24));
    presentation.setCollapsed(true);
    EXPECT_EQ(islandSize(presentation, {}), QSizeF(220, 54));
}

// Counts the signals while setters are called with both new and repeated values; a setter given
// the current value must stay silent.
TEST(IslandPresentationTest, NotifiesOnlyOnARealChange) {
    IslandPresentation presentation;
    int styles = 0;
    int collapses = 0;
    int shows = 0;
    QObject::connect(&presentation, &IslandPresentation::styleChanged, [&] { ++styles; });
    QObject::connect(&presentation, &IslandPresentation::collapsedChanged, [&] { ++collapses; });
    QObject::connect(&presentation, &IslandPresentation::shownChanged, [&] { ++shows; });

    // Floating is already the default, so this call does not count, and of the two notch(32) calls
    // only the first does.
    presentation.setStyle(IslandStyle::floating());
    presentation.setStyle(IslandStyle::notch(32));
    presentation.setStyle(IslandStyle::notch(32));
    EXPECT_EQ(styles, 1);
    // A style differs by its parameters too: 32 to 33, notch to side, and one side to the other
    // are three more changes, making four.
    presentation.setStyle(IslandStyle::notch(33));
    presentation.setStyle(IslandStyle::side(true));
    presentation.setStyle(IslandStyle::side(false));
    EXPECT_EQ(styles, 4);

    // Neither flag starts out set, so the first false of each pair is silent, as is the repeated
    // true.
    presentation.setCollapsed(false);
    presentation.setCollapsed(true);
    presentation.setCollapsed(true);
    presentation.setShown(false);
    presentation.setShown(true);
    presentation.setShown(true);
    EXPECT_EQ(collapses, 1);
    EXPECT_EQ(shows, 1);
}

// Anchors are fractions of the hub's size, with y growing downwards: (0.5, 0) is the middle of the
// top edge, and x is 0 for side(true) but 1 for side(false).
TEST(IslandStyleTest, HubScalesAboutTheLooksAnchor) {
    EXPECT_EQ(IslandStyle::notch(24).hubAnchor(), QPointF(0.5, 0));
    EXPECT_EQ(IslandStyle::side(true).hubAnchor(), QPointF(0, 0.5));
    EXPECT_EQ(IslandStyle::side(false).hubAnchor(), QPointF(1, 0.5));
    EXPECT_EQ(IslandStyle::floating().hubAnchor(), QPointF(0.5, 0.5));
}

} // namespace
} // namespace quillory::island
