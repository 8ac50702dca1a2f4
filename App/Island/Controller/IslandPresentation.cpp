// SPDX-License-Identifier: GPL-3.0-or-later
#include "Controller/IslandPresentation.h"

#include "Toolkit/IslandMetrics.h"

#include <algorithm>
#include <cmath>

namespace quillory::island {

// Keeps the island's look, fold and visibility, and works out the panel size that follows from
// look, fold and content. A setter ignores a value equal to the current one, timing included;
// otherwise it stores the value and then signals it, with the timing readable only while the
// signal runs. The size functions hold no state, so a caller has to ask again after a change of
// style, fold or content.
QPointF IslandStyle::hubAnchor() const {
    switch (kind_) {
    case Kind::notch:
        return {0.5, 0};
    case Kind::side:
        return {leading_ ? 0.0 : 1.0, 0.5};
    case Kind::floating:
        break;
    }
    return {0.5, 0.5};
}

namespace {

// Keeps the timing of a change readable for as long as its signal runs.
class ChangeAnimationScope {
public:
    ChangeAnimationScope(std::optional<Timing>& slot, std::optional<Timing> animation)
        : slot_(slot), previous_(slot) {
        slot_ = animation;
    }
    // Puts back the earlier timing instead of clearing it: if a slot of one signal calls another
    // setter, the slots still to run for the outer signal see the outer timing again.
    ~ChangeAnimationScope() { slot_ = previous_; }
    ChangeAnimationScope(const ChangeAnimationScope&) = delete;
    ChangeAnimationScope& operator=(const ChangeAnimationScope&) = delete;

private:
    std::optional<Timing>& slot_;
    std::optional<Timing> previous_;
};

} // namespace

void IslandPresentation::setStyle(const IslandStyle& style, std::optional<Timing> animation) {
    if (style == style_) {
        return;
    }
    // Stored before the signal, so slots that read style() get the new value, and a slot that sets
    // the same style again returns early instead of looping.
    style_ = style;
    const ChangeAnimationScope scope(changeAnimation_, animation);
    emit styleChanged(style_);
}

void IslandPresentation::setCollapsed(bool collapsed, std::optional<Timing> animation) {
    if (collapsed == collapsed_) {
        return;
    }
    collapsed_ = collapsed;
    const ChangeAnimationScope scope(changeAnimation_, animation);
    emit collapsedChanged(collapsed_);
}

void IslandPresentation::setShown(bool shown, std::optional<Timing> animation) {
    if (shown == shown_) {
        return;
    }
    shown_ = shown;
    const ChangeAnimationScope scope(changeAnimation_, animation);
    emit shownChanged(shown_);
}

double cardRowHeight(double cardRowContentHeight) {
    if (!(cardRowContentHeight > 0)) { // also catches NaN
        return panel::kCardRowUnmeasuredHeight;
    }
    // Rounding comes before the clamp: 150.2 gives 151, 90 gives 120 and 400 gives 320.
    return std::clamp(std::ceil(cardRowContentHeight), panel::kCardRowMinimumHeight,
                      panel::kCardRowMaximumHeight);
}

bool hasSideContent(const IslandContent& content) {
    return content.hasShelfItems || content.hasCards || content.bubbleExpanded || content.bannerShown;
}

QSizeF islandSize(const IslandStyle& style, bool collapsed, const IslandContent& content) {
    if (collapsed) {
        switch (style.kind()) {
        case IslandStyle::Kind::notch:
            return {panel::kCollapsedNotchWidth, style.topInset() + panel::kCollapsedNotchExtraHeight};
        case IslandStyle::Kind::side:
            return {panel::kCollapsedSideWidth, panel::kCollapsedSideHeight};
        case IslandStyle::Kind::floating:
            return {panel::kCollapsedFloatingWidth, panel::kCollapsedFloatingHeight};
        }
    }
    if (style.isSide()) {
        return {hasSideContent(content) ? panel::kSideWideWidth : panel::kSideNarrowWidth,
                panel::kSideHeight};
    }
    // The top inset is 0 for the floating look, so both remaining looks share this sum.
    double height = style.topInset() + panel::kExpandedBaseHeight;
    if (content.bubbleExpanded) {
        height += panel::kPillsRowHeight;
    }
    // Shelf items and cards share one row, so having both adds its height once.
    if (content.hasItems()) {
        height += cardRowHeight(content.cardRowContentHeight);
    }
    if (content.bannerShown) {
        height += panel::kBannerRowHeight;
    }
    // Wide enough for every card (the controller keeps it within the screen; the row scrolls beyond).
    double width = panel::kExpandedWidth;
    if (content.hasItems() && content.cardRowContentWidth > width) { // also false for NaN
        width = std::ceil(content.cardRowContentWidth);
    }
    return {width, height};
}

} // namespace quillory::island
