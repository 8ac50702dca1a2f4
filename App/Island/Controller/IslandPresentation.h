// SPDX-License-Identifier: GPL-3.0-or-later
// Which look the island has (under the notch, docked at a screen edge, floating by the pointer), whether it
// is folded into its tab and whether it is shown, and the panel size that follows from the look and the
// content.
//
// Only the island controller writes IslandPresentation; the root view, the background and the folded tab read
// it and follow its signals.
#pragma once

#include "Toolkit/AnimationTiming.h"

#include <QObject>
#include <QPointF>
#include <QSizeF>

#include <optional>

namespace quillory::island {

class IslandStyle {
public:
    enum class Kind { notch, side, floating };

    // Hangs from the top edge of a screen; `topInset` is the height of the top bar (and notch) there.
    [[nodiscard]] static IslandStyle notch(double topInset) {
        return IslandStyle(Kind::notch, topInset, false);
    }
    // Docked against a screen edge: `leading` true for the left edge, false for the right.
    [[nodiscard]] static IslandStyle side(bool leading) { return IslandStyle(Kind::side, 0, leading); }
    // Floating by the pointer.
    [[nodiscard]] static IslandStyle floating() { return IslandStyle(Kind::floating, 0, false); }

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] bool isNotch() const { return kind_ == Kind::notch; }
    [[nodiscard]] bool isSide() const { return kind_ == Kind::side; }
    [[nodiscard]] double topInset() const { return topInset_; } // 0 unless notch
    [[nodiscard]] bool leading() const { return leading_; }     // false unless side at the left edge

    // The point, in unit coordinates of the hub, about which the hub scales in and out: top centre (notch),
    // the screen-edge side's centre (side) or the centre (floating).
    [[nodiscard]] QPointF hubAnchor() const;

    friend bool operator==(const IslandStyle&, const IslandStyle&) = default;

private:
    IslandStyle(Kind kind, double topInset, bool leading)
        : kind_(kind), topInset_(topInset), leading_(leading) {}

    Kind kind_;
    double topInset_;
    bool leading_;
};

// The values of the app state that the island's size depends on. The root view and the controller fill it
// from AppState: shelf not empty, cards not empty, expandedBubble set, banner set, and cardRowContentHeight
// and cardRowContentWidth as the card row last reported them (0 before it has measured itself).
struct IslandContent {
    bool hasShelfItems = false;
    bool hasCards = false;
    bool bubbleExpanded = false;
    bool bannerShown = false;
    double cardRowContentHeight = 0;
    double cardRowContentWidth = 0;

    [[nodiscard]] bool hasItems() const { return hasShelfItems || hasCards; }
};

class IslandPresentation final : public QObject {
    Q_OBJECT
public:
    explicit IslandPresentation(QObject* parent = nullptr) : QObject(parent) {}

    [[nodiscard]] IslandStyle style() const { return style_; }
    [[nodiscard]] bool isCollapsed() const { return collapsed_; }
    [[nodiscard]] bool isShown() const { return shown_; }

    // Each setter stores an equal value silently; only a real change is signalled. `animation` is how the
    // views move to the new state (none: at once); it is readable as changeAnimation() while the change is
    // being signalled, so every view follows the one timing the controller chose.
    void setStyle(const IslandStyle& style, std::optional<Timing> animation = std::nullopt);
    void setCollapsed(bool collapsed, std::optional<Timing> animation = std::nullopt);
    void setShown(bool shown, std::optional<Timing> animation = std::nullopt);
    [[nodiscard]] const std::optional<Timing>& changeAnimation() const { return changeAnimation_; }

signals:
    void styleChanged(const quillory::island::IslandStyle& style);
    void collapsedChanged(bool collapsed);
    void shownChanged(bool shown);

private:
    IslandStyle style_ = IslandStyle::floating();
    bool collapsed_ = false;
    bool shown_ = false;
    std::optional<Timing> changeAnimation_;
};

// The height the card row takes for the height it reported: rounded up to a whole pixel and clamped to
// 120...320, or 196 while it has not measured itself (0, negative or not a number).
[[nodiscard]] double cardRowHeight(double cardRowContentHeight);

// Whether the side look needs its wide form (card column): shelf items, cards, an open bubble or a banner.
[[nodiscard]] bool hasSideContent(const IslandContent& content);

// The panel's content size for a look and content.
[[nodiscard]] QSizeF islandSize(const IslandStyle& style, bool collapsed, const IslandContent& content);
[[nodiscard]] inline QSizeF islandSize(const IslandPresentation& presentation, const IslandContent& content) {
    return islandSize(presentation.style(), presentation.isCollapsed(), content);
}

} // namespace quillory::island
