// SPDX-License-Identifier: GPL-3.0-or-later
#include "Views/IslandRootView.h"

#include "Views/ActionBubbleView.h"
#include "Toolkit/AnimationTransaction.h"
#include "Views/BannerView.h"
#include "Views/CardRowView.h"
#include "Views/CollapsedTabView.h"
#include "Views/DropFrameReporting.h"
#include "Views/HubToolbar.h"
#include "Toolkit/IslandBackground.h"
#include "Toolkit/IslandMetrics.h"
#include "Views/ShelfSlotView.h"
#include "Toolkit/SnapshotTransition.h"
#include "Views/SubPillsView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillory::island {

// Keeps the island's widgets in step with app state and presentation, either as a folded tab or as
// an expanded hub. Most changes end in relayout(), which runs the row or the side layout; these
// place the child views and fill hubBlocks_ and blockOpacities_, which HubView paints by index.
// From the blocks that are not fully faded, relayout() derives shapes_, the outline handed out as
// a region, and shapeChanged tells when it differs. Drop frames go to the registry separately,
// through a queued call that merges bursts. buildHub() must have run before any layout, since
// relayout() uses the hub's parts without null checks.
IslandContent islandContent(const AppState& state) {
    IslandContent content;
    content.hasShelfItems = !state.shelf().empty();
    content.hasCards = state.cardCount() > 0;
    content.bubbleExpanded = state.expandedBubble().has_value();
    content.bannerShown = state.banner().has_value();
    content.cardRowContentHeight = state.cardRowContentHeight();
    content.cardRowContentWidth = state.cardRowContentWidth();
    return content;
}

// The hub: everything of the expanded island, painted on its backgrounds. One widget, so the whole hub can
// be captured for its entrance and exit.
class HubView final : public QWidget {
public:
    explicit HubView(IslandRootView* root) : QWidget(root), root_(root) {
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The two vectors are parallel: each layout has to add exactly one opacity for every
        // block, or this loop pairs them wrongly or reads past the end.
        for (std::size_t i = 0; i < root_->hubBlocks_.size(); ++i) {
            const double opacity = root_->blockOpacities_[i];
            if (opacity <= 0) {
                continue;
            }
            painter.setOpacity(opacity);
            IslandBackground::paintBackground(painter, root_->hubBlocks_[i].style, root_->hubBlocks_[i].rect,
                                              root_->palette_, root_->translucent_);
        }
    }

private:
    IslandRootView* root_;
};

IslandRootView::IslandRootView(AppState& state, IslandPresentation& presentation,
                               DropTargetRegistry& registry, IslandViewServices services, QWidget* parent)
    : QWidget(parent), state_(state), presentation_(presentation), registry_(registry), services_(services),
      palette_(paletteForLook(presentation.style(), true)),
      tab_(new CollapsedTabView(state, this)) {
    setAttribute(Qt::WA_NoSystemBackground);
    tab_->onExpand = [this] {
        if (onExpand) {
            onExpand();
        }
    };
    tab_->setStyle(presentation_.style());
    declareDropFrameSpace(this, [this] { scheduleFrameReport(); });
    pillsReveal_.setOnChange([this](double) { relayout(); });
    // A closed bubble stays in shownBubble_ until its pills have slid away, so they keep their
    // content meanwhile. The value test tells a finished closing from a finished opening, which
    // must keep the bubble.
    pillsReveal_.setOnFinished([this] {
        if (pillsReveal_.value() <= 0) {
            shownBubble_.reset();
            relayout();
        }
    });

    connect(&presentation_, &IslandPresentation::styleChanged, this, &IslandRootView::followStyle);
    connect(&presentation_, &IslandPresentation::shownChanged, this, &IslandRootView::followShown);
    connect(&presentation_, &IslandPresentation::collapsedChanged, this, &IslandRootView::followCollapsed);
    connect(&state_, &AppState::expandedBubbleChanged, this, &IslandRootView::followExpandedBubble);
    for (auto signal : {&AppState::shelfChanged, &AppState::cardsChanged, &AppState::bannerChanged,
                        &AppState::cardRowContentHeightChanged, &AppState::cardRowContentWidthChanged}) {
        connect(&state_, signal, this, &IslandRootView::relayout);
    }
    connect(&IslandTheme::instance(), &IslandTheme::schemeChanged, this, &IslandRootView::followScheme);

    // The parts have to exist before the reveal is set below, because its change handler runs
    // relayout().
    buildHub();
    // A bubble that is already open when the view is made gets its pills fully out at once,
    // without an animation. shownBubble_ is set first so that a layout triggered by the reveal
    // already finds it.
    if (state_.expandedBubble()) {
        shownBubble_ = state_.expandedBubble();
        pillsReveal_.set(1);
    }
    tab_->fade(presentation_.isCollapsed(), std::nullopt);
    hub_->setVisible(!presentation_.isCollapsed() && presentation_.isShown());
    relayout();
}

IslandRootView::~IslandRootView() {
    // QWidget's destructor hides the children, and their hide events would call back into this view, which
    // is no longer an IslandRootView by then.
    declareDropFrameSpace(this, {});
}

// Null when no bubble was built for the action, so callers have to check the result.
ActionBubbleView* IslandRootView::bubble(DropActionKind action) const {
    for (ActionBubbleView* view : bubbles_) {
        if (view->action() == action) {
            return view;
        }
    }
    return nullptr;
}

// Deleting the hub deletes its child views with it, so every pointer to a part is stale until it
// is assigned again here, and bubbles_ is emptied because it is appended to. Nothing is placed at
// the end: the caller has to run relayout() afterwards.
void IslandRootView::buildHub() {
    // The parts report changes while they are made; nothing is laid out until all exist.
    building_ = true;
    // isHidden() gives the hub's own flag, while isVisible() would also be false whenever the
    // window itself is not on screen, and the new hub would then wrongly stay hidden. On the first
    // build there is no hub and the new one starts hidden.
    const bool visible = hub_ != nullptr ? !hub_->isHidden() : false;
    delete hub_;
    bubbles_.clear();
    auto* hub = new HubView(this);
    hub_ = hub;
    // The pills and the card row receive the orientation in their constructors; followStyle()
    // compares this flag with the new style to know when they must be made anew.
    builtForSide_ = presentation_.style().isSide();
    shelfSlot_ = new ShelfSlotView(state_, hub);
    for (const DropActionKind action : processingActions()) {
        bubbles_.push_back(new ActionBubbleView(state_, action, hub));
    }
    toolbar_ = new HubToolbar(state_, hub);
    toolbar_->onClose = [this] {
        if (onClose) {
            onClose();
        }
    };
    pills_ = new SubPillsView(state_, builtForSide_, hub);
    cardRow_ = new CardRowView(state_, builtForSide_, services_, hub);
    // Gives the card row the blocks' outlines, drawn in by the inner stroke's width so that its
    // content stays off the stroke. The blocks are in hub coordinates and the row needs its own,
    // hence the shift: with the row at y 60, a point at y 100 becomes y 40. The blocks are read at
    // each call, so the clip follows the latest layout.
    cardRow_->fadeClip = [this] {
        QPainterPath clip;
        const double inset = background::kInnerStrokeWidth;
        for (const BackgroundShape& block : hubBlocks_) {
            clip.addPath(IslandBackground::shape(block.style, block.rect.adjusted(inset, inset, -inset, -inset)));
        }
        return clip.translated(-QPointF(cardRow_->pos()));
    };
    banner_ = new BannerView(hub);
    banner_->onAction = [this](IslandBanner::Action action) {
        switch (action) {
        case IslandBanner::Action::undoClearIsland:
            state_.undoClearIsland();
            break;
        }
    };
    connect(banner_, &BannerView::dismissed, this, [this] { state_.dismissBanner(); });
    // The tab is drawn over the hub while both are on screen (a fold in progress).
    tab_->raise();
    hub_->setVisible(visible);
    building_ = false;
}

void IslandRootView::setTranslucent(bool translucent) {
    if (translucent == translucent_) {
        return;
    }
    // Has to be stored before followScheme(), which derives the palette from it.
    translucent_ = translucent;
    tab_->setTranslucent(translucent);
    followScheme();
}

// The notch look has a black surface whatever the translucency; only the other looks take their
// fill from the palette's material.
IslandPalette IslandRootView::paletteForLook(const IslandStyle& style, bool translucent) {
    IslandPalette palette = IslandTheme::instance().palette(style.isNotch());
    palette.surface = style.isNotch() ? toQColor(colors::kBlack) : palette.materialFill(translucent);
    return palette;
}

void IslandRootView::followStyle() {
    palette_ = paletteForLook(presentation_.style(), translucent_);
    tab_->setStyle(presentation_.style());
    // Only a switch between a row look and a side look costs a rebuild. Other style changes keep
    // the widgets, and with them whatever state the views hold. The rebuild comes before
    // relayout(), which then places the new parts.
    if (presentation_.style().isSide() != builtForSide_) {
        buildHub();
    }
    relayout();
    followScheme();
}

void IslandRootView::followScheme() {
    palette_ = paletteForLook(presentation_.style(), translucent_);
    update();
    // The search goes through the whole tree, so views nested deep inside the hub are asked to
    // repaint too.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->update();
    }
}

// Animates only when called inside an animation transaction; without one the hub appears or goes
// at once. While the island is folded the hub stays hidden whether the island is shown or not, and
// followCollapsed() brings it back on unfolding.
void IslandRootView::followShown() {
    if (presentation_.isCollapsed()) {
        hub_->setVisible(false);
        return;
    }
    const SnapshotPose hidden = SnapshotPose::faded(root::kHiddenHubScale, root::kHiddenHubOpacity);
    const QPointF anchor = presentation_.style().hubAnchor();
    const std::optional<Timing> timing = AnimationTransaction::current();
    if (presentation_.isShown()) {
        // Laid out before it is shown, so the entrance starts from the present state and size and
        // not from the last layout.
        relayout();
        hub_->show();
        if (timing) {
            SnapshotTransition::appear(hub_, hidden, anchor, *timing);
        }
    } else if (timing && !hub_->isHidden()) {
        SnapshotTransition::disappear(hub_, hidden, anchor, *timing);
    } else {
        hub_->hide();
    }
    scheduleFrameReport();
}

void IslandRootView::followCollapsed() {
    const bool collapsed = presentation_.isCollapsed();
    const std::optional<Timing> timing = AnimationTransaction::current();
    relayout();
    if (collapsed) {
        // The hub fades out as it was (the folding panel cuts it off); the tab fades in over it.
        if (timing && !hub_->isHidden()) {
            SnapshotTransition::disappear(hub_, SnapshotPose::faded(1, 0), {0.5, 0.5}, *timing);
        } else {
            hub_->hide();
        }
        tab_->fade(true, timing);
    } else {
        // The hub is there at once and the unfolding panel reveals it while the tab fades away on top.
        hub_->setVisible(presentation_.isShown());
        tab_->fade(false, timing);
    }
    // Sent even if relayout() left the outline equal, so listeners hear of every fold and unfold.
    // When the outline did change, setShapes() has already sent it and they hear it twice.
    emit shapeChanged();
    scheduleFrameReport();
}

// state_ names the bubble that is open, shownBubble_ the one whose pills are still on screen. On
// opening both are set; on closing shownBubble_ outlives the state until the reveal has run back
// to 0, and is cleared by the finish handler, or right here when nothing is animated.
void IslandRootView::followExpandedBubble() {
    const std::optional<DropActionKind> bubble = state_.expandedBubble();
    const std::optional<Timing> timing = AnimationTransaction::current();
    if (bubble) {
        shownBubble_ = bubble;
    }
    // Puts the new bubble's pills in place at the current reveal before the animation starts from
    // there.
    relayout();
    const double target = bubble ? 1.0 : 0.0;
    if (timing) {
        pillsReveal_.animateTo(target, *timing);
    } else {
        pillsReveal_.set(target);
        if (!bubble) {
            shownBubble_.reset();
        }
    }
    // Needed because shownBubble_ may just have been cleared: in the side look that alone can take
    // away the whole card column.
    relayout();
    scheduleFrameReport();
}

void IslandRootView::resizeEvent(QResizeEvent*) {
    relayout();
}

// The one place where geometry, visibility and outline are brought up to date; it reads everything
// afresh, so it can be called for any change and repeatedly. During buildHub() it does nothing, as
// some parts are then missing or already deleted.
void IslandRootView::relayout() {
    if (building_) {
        return;
    }
    tab_->setGeometry(rect());
    hub_->setGeometry(rect());
    // The toolbar, pills and banner get their content before the layout, which measures them: the
    // toolbar's size, the pills' column height and the banner's natural height.
    toolbar_->sync();
    pills_->setBubble(shownBubble_);
    banner_->setBanner(state_.banner());
    if (presentation_.style().isSide()) {
        layoutSideLook(width(), height());
    } else {
        layoutRowLook(width(), height());
    }
    hub_->update();
    std::vector<BackgroundShape> shapes;
    if (presentation_.isCollapsed()) {
        // Folded, the outline is the whole view as a single block; the hub's blocks are still laid
        // out but do not count.
        shapes.push_back({QRectF(rect()), presentation_.style()});
    } else {
        for (std::size_t i = 0; i < hubBlocks_.size(); ++i) {
            // A block leaves the outline only at opacity 0. One that is just fading in, at 0.1
            // say, already counts with its full rectangle.
            if (blockOpacities_[i] > 0) {
                shapes.push_back(hubBlocks_[i]);
            }
        }
    }
    setShapes(std::move(shapes));
    scheduleFrameReport();
}

// Works down the view with y as the lower edge of what has been placed so far. A part that is not
// shown adds nothing to y, so those below it move up. The single background always fills the whole
// view, including the inset above a notch row.
void IslandRootView::layoutRowLook(double width, double height) {
    const IslandStyle style = presentation_.style();
    const double top = style.isNotch() ? style.topInset() : 0;
    hubBlocks_ = {{QRectF(0, 0, width, height), style}};
    blockOpacities_ = {1};

    // The row: shelf slot and bubbles from the leading edge, the toolbar at the trailing edge.
    const QSizeF slot = ShelfSlotView::frameSize();
    double x = root::kTopRowHorizontalPadding;
    const double rowTop = top;
    shelfSlot_->setFrameGeometry(QRectF(x, std::round(rowTop + (root::kTopRowHeight - slot.height()) / 2),
                                        slot.width(), slot.height()));
    x += slot.width() + root::kBubbleSpacing;
    for (ActionBubbleView* view : bubbles_) {
        const QSizeF size = ActionBubbleView::frameSize();
        view->setFrameGeometry(QRectF(x, std::round(rowTop + (root::kTopRowHeight - size.height()) / 2),
                                      size.width(), size.height()));
        x += size.width() + root::kBubbleSpacing;
    }
    toolbar_->show();
    toolbar_->move(static_cast<int>(width - root::kTopRowHorizontalPadding - toolbar_->width()),
                   static_cast<int>(std::round(rowTop + (root::kTopRowHeight - toolbar_->height()) / 2)));
    double y = rowTop + root::kTopRowHeight;

    // The pills come down from under the row as they fade in.
    const double reveal = std::clamp(pillsReveal_.value(), 0.0, 1.0);
    pills_->setVisible(shownBubble_.has_value() && reveal > 0);
    pills_->setContentOpacity(reveal);
    // The pills keep their full height and slide: at a reveal of 0.25 they start three quarters of
    // their height above their final place, and what follows is pushed down by one quarter.
    // Position uses the raw value, so a reveal beyond 1 carries on moving them, while their
    // opacity uses the clamped one.
    pills_->setGeometry(
        QRect(0, static_cast<int>(std::round(y - panel::kPillsRowHeight * (1 - pillsReveal_.value()))),
              static_cast<int>(width), static_cast<int>(panel::kPillsRowHeight)));
    // A reveal below 0 must not pull the card row up over the top row.
    y += panel::kPillsRowHeight * std::max(0.0, pillsReveal_.value());

    const bool items = !state_.shelf().empty() || state_.cardCount() > 0;
    cardRow_->setVisible(items);
    if (items) {
        const double rowHeight = cardRowHeight(state_.cardRowContentHeight());
        cardRow_->setGeometry(
            QRect(0, static_cast<int>(std::round(y)), static_cast<int>(width), static_cast<int>(rowHeight)));
        y += rowHeight;
    }
    banner_->setVisible(state_.banner().has_value());
    if (state_.banner()) {
        banner_->setGeometry(QRect(0, static_cast<int>(std::round(y)), static_cast<int>(width),
                                   static_cast<int>(panel::kBannerRowHeight)));
    }
}

void IslandRootView::layoutSideLook(double width, double height) {
    const IslandStyle style = presentation_.style();
    const IslandContent content = islandContent(state_);
    // A shown bubble holds the card column open by itself, so closing pills have a column to fade
    // in even when there is nothing else to show.
    const bool cardColumn = hasSideContent(content) || shownBubble_.has_value();
    const double stackWidth = root::kSideBubbleColumnWidth +
                              (cardColumn ? root::kSideColumnSpacing + root::kSideCardColumnWidth : 0);
    // A leading stack starts at the view's left edge, the other ends at its right edge: in a view
    // 400 wide, a stack of 300 starts at x 100.
    const double left = style.leading() ? 0 : width - stackWidth;
    // The bubble column sits at the outer edge in both cases and the card column goes inward of
    // it. In a view of constant width the bubbles therefore do not move when the card column comes
    // or goes.
    const double bubbleX =
        style.leading() || !cardColumn ? left : left + root::kSideCardColumnWidth + root::kSideColumnSpacing;
    const double cardColumnX =
        style.leading() ? left + root::kSideBubbleColumnWidth + root::kSideColumnSpacing : left;
    hubBlocks_.clear();
    blockOpacities_.clear();

    // Bubble column: shelf slot and the four bubbles, centred, on its own background.
    const QSizeF slot = ShelfSlotView::frameSize();
    const QSizeF bubbleSize = ActionBubbleView::frameSize();
    const double pad = root::kSideBubbleColumnPadding;
    double y = pad;
    const double centreX = bubbleX + root::kSideBubbleColumnWidth / 2;
    shelfSlot_->setFrameGeometry(
        QRectF(std::round(centreX - slot.width() / 2), y, slot.width(), slot.height()));
    y += slot.height();
    for (ActionBubbleView* view : bubbles_) {
        y += root::kSideBubbleSpacing;
        view->setFrameGeometry(
            QRectF(std::round(centreX - bubbleSize.width() / 2), y, bubbleSize.width(), bubbleSize.height()));
        y += bubbleSize.height();
    }
    y += pad;
    // By now y is the column's full height, both paddings included, so the background ends with
    // the last bubble and not with the view.
    hubBlocks_.push_back({QRectF(bubbleX, 0, root::kSideBubbleColumnWidth, y), style});
    blockOpacities_.push_back(1);

    // Card column: pills, toolbar with card row, banner, each on its own background, stacked from the top.
    const double reveal = std::clamp(pillsReveal_.value(), 0.0, 1.0);
    const bool items = content.hasItems();
    const bool banner = content.bannerShown;
    // Visibility is settled before the early return below, which would otherwise leave parts of a
    // vanished card column on screen.
    pills_->setVisible(cardColumn && shownBubble_.has_value() && reveal > 0);
    toolbar_->setVisible(cardColumn && items);
    cardRow_->setVisible(cardColumn && items);
    banner_->setVisible(cardColumn && banner);
    if (!cardColumn) {
        return;
    }
    const double spacing = root::kSideCardColumnSpacing;
    double top = 0;
    if (shownBubble_) {
        const double block = 2 * root::kSidePillsPadding + pills_->columnHeight();
        // The block is painted at its full height while fading, but the blocks below move down
        // only by the revealed share. With a block of 120, a spacing of 8 and a reveal of 0.5, top
        // advances by 60 + 4 = 64.
        const double shown = block * std::max(0.0, pillsReveal_.value());
        pills_->setContentOpacity(reveal);
        // The pills' view reaches past the block so a hovered pill can grow over its padding.
        const double overflow = std::ceil(root::kSideCardColumnWidth * (pill::kHoverScale - 1) / 2) + 2;
        pills_->setOverflow(overflow);
        pills_->setGeometry(QRectF(cardColumnX + root::kSidePillsPadding, top + root::kSidePillsPadding,
                                   root::kSideCardColumnWidth - 2 * root::kSidePillsPadding,
                                   std::ceil(pills_->columnHeight()))
                                .adjusted(-overflow, -overflow, overflow, overflow)
                                .toRect());
        hubBlocks_.push_back({QRectF(cardColumnX, top, root::kSideCardColumnWidth, block), style});
        blockOpacities_.push_back(reveal);
        top += shown + spacing * reveal;
    }
    // Measured before the card row is placed, which has to leave room for it although the banner
    // comes last.
    const double bannerHeight = banner ? banner_->naturalHeight(root::kSideCardColumnWidth) : 0;
    if (items) {
        // The card row's block takes the height the other blocks leave.
        const double bottomReserve = banner ? bannerHeight + spacing : 0;
        // With a height of 500, top at 124, a banner of 40 and a spacing of 8, the block gets 500
        // - 124 - 48 = 328. It never gets less than the padded toolbar needs, so in a view that is
        // too low the stack runs past the lower edge.
        const double block =
            std::max(root::kSideHeaderPadding * 2 + toolbar_->height(), height - top - bottomReserve);
        hubBlocks_.push_back({QRectF(cardColumnX, top, root::kSideCardColumnWidth, block), style});
        blockOpacities_.push_back(1);
        toolbar_->move(static_cast<int>(cardColumnX + root::kSideCardColumnWidth - root::kSideHeaderPadding -
                                        toolbar_->width()),
                       static_cast<int>(top + root::kSideHeaderPadding));
        const double cardRowTop = top + root::kSideHeaderPadding + toolbar_->height();
        cardRow_->setGeometry(QRect(static_cast<int>(cardColumnX), static_cast<int>(cardRowTop),
                                    static_cast<int>(root::kSideCardColumnWidth),
                                    static_cast<int>(std::max(0.0, top + block - cardRowTop))));
        top += block + spacing;
    }
    if (banner) {
        hubBlocks_.push_back({QRectF(cardColumnX, top, root::kSideCardColumnWidth, bannerHeight), style});
        blockOpacities_.push_back(1);
        banner_->setGeometry(QRect(static_cast<int>(cardColumnX), static_cast<int>(top),
                                   static_cast<int>(root::kSideCardColumnWidth),
                                   static_cast<int>(bannerHeight)));
    }
}

// Relayouts happen on every step of an animation, so shapeChanged is sent only if a rectangle, a
// style or the number of blocks differs. Opacity is not compared: a block that merely fades in
// place sends nothing until it reaches 0 and drops out of the list.
void IslandRootView::setShapes(std::vector<BackgroundShape> shapes) {
    const bool same =
        shapes.size() == shapes_.size() &&
        std::equal(shapes.begin(), shapes.end(), shapes_.begin(),
                   [](const auto& a, const auto& b) { return a.rect == b.rect && a.style == b.style; });
    if (same) {
        return;
    }
    shapes_ = std::move(shapes);
    emit shapeChanged();
}

std::vector<IslandRootView::BackgroundShape> IslandRootView::backgroundShapes() const {
    return shapes_;
}

QRegion IslandRootView::shapeRegion() const {
    QRegion region;
    for (const BackgroundShape& shape : shapes_) {
        // Fractional edges are widened to whole pixels, so the region covers the painted block: an
        // extent from 10.4 to 20.6 becomes 10 to 21.
        region += IslandBackground::maskRegion(shape.style, shape.rect.toAlignedRect());
    }
    return region;
}

// Any number of calls before the event loop runs again lead to one report, which then sees the
// finished layout. With this view as the context object, Qt drops the queued call if the view is
// destroyed first.
void IslandRootView::scheduleFrameReport() {
    if (frameReportPending_) {
        return;
    }
    frameReportPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before reporting, so a change caused by the report itself can queue the next
            // one.
            frameReportPending_ = false;
            reportDropFramesNow();
        },
        Qt::QueuedConnection);
}

void IslandRootView::reportDropFramesNow() {
    TargetFrames frames = collectDropFrames(this);
    // Pills sliding away after their bubble closed take no drops.
    if (!state_.expandedBubble()) {
        // The state says closed as soon as the closing starts, while the pills remain visible
        // until the reveal ends, so their frames may still be among those collected.
        std::erase_if(frames, [](const auto& entry) { return DropTargetRegistry::rank(entry.first) == 3; });
    }
    if (frames == registry_.frames()) {
        return;
    }
    // Stored before the signal, so that whoever handles it reads the new frames from the registry.
    registry_.setFrames(std::move(frames));
    emit dropFramesReported();
}

} // namespace quillory::island
