// SPDX-License-Identifier: GPL-3.0-or-later
#include "StandInRootView.h"

#include "Glyphs.h"
#include "IslandBackground.h"
#include "IslandMetrics.h"
#include "IslandTheme.h"

#include "CoreL10n.h"
#include "DragOutMimeData.h"

#include <QCursor>
#include <QDrag>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace quillory::island::harness {

namespace {

// Turns the island's state into a flat set of rectangles and uses those same rectangles for
// drawing, hit testing and mouse input. Changes in the shelf, the cards, the open bubble, the
// banner, the drag kind or the presentation run relayout(), which rebuilds the frames and emits
// framesChanged(), and a repaint follows. Hover and progress changes skip the layout and go
// straight to a repaint. paintEvent(), targetAt() and the mouse handlers read what the last
// relayout() left behind, so a new element needs its frame set there first. A press on a handle
// stores file paths, a long enough move hands them to startDragOut(), and a release drops them.
constexpr double kCardHeight = 150;
// Frames are 72 wide, so a step of 82 leaves a gap of 10: the first column spans 14 to 86 and the
// second starts at 96.
constexpr double kColumnStep = 82;

// Tries the payloads first and the target case second. A target that matches none of them, such as
// the shelf or a plain action, gets an empty string.
QString pillTitle(const DropTarget& target, int fileCount) {
    if (const auto preset = target.presetPayload()) {
        // These two presets read as a merge once at least two files are dragged. With one file
        // they fall through to the ordinary preset title.
        if ((*preset == CompressionPreset::pdfScreen144DPI || *preset == CompressionPreset::pdfEmail96DPI) &&
            fileCount >= 2) {
            return QString::fromStdString(CoreL10n::mergePDFs(fileCount));
        }
        return QString::fromStdString(CoreL10n::presetTitle(*preset));
    }
    if (const auto aspect = target.aspectPayload()) {
        return QString::fromStdString(CoreL10n::aspectTitle(*aspect));
    }
    if (target.targetCase() == DropTarget::Case::renameSemantic) {
        return QString::fromStdString(CoreL10n::renameSemantic());
    }
    if (target.targetCase() == DropTarget::Case::renameCopyText) {
        return QString::fromStdString(CoreL10n::renameCopyTextOnly());
    }
    return {};
}

QString stateText(const ResultCard& card) {
    switch (card.state().phase) {
    case ResultCard::State::Phase::running:
        // The cast cuts the fraction off rather than rounding, so a progress of 0.509 reads 50%.
        return QStringLiteral("Working… %1%").arg(static_cast<int>(card.progress() * 100));
    case ResultCard::State::Phase::done:
        return QStringLiteral("Done");
    case ResultCard::State::Phase::failed:
        return QString::fromStdString(card.state().message);
    case ResultCard::State::Phase::cancelled:
        return QStringLiteral("Cancelled");
    }
    return {};
}

} // namespace

// Keeps references to the state and the presentation, so both must outlive this widget. The
// callbacks and the reporter are held by value and may be empty, which is why they are tested
// before use.
StandInRootView::StandInRootView(const IslandRootContext& context, DragReporter reportDrag)
    : state_(context.state), presentation_(context.presentation), onClose_(context.onClose),
      onExpand_(context.onExpand), reportDrag_(std::move(reportDrag)) {
    // Without tracking, move events arrive while a button is held, which is all that
    // mouseMoveEvent() needs.
    setMouseTracking(false);
    // A view built while the island is already shown starts at full size instead of playing the
    // entrance.
    appear_.set(presentation_.isShown() ? 1.0 : 0.0);
    appear_.setOnChange([this](double) { update(); });
    // relayout() does not repaint by itself, so the two calls belong together, with the layout
    // first so that the paint sees fresh frames.
    const auto changed = [this] {
        relayout();
        update();
    };
    connect(&state_, &AppState::shelfChanged, this, changed);
    connect(&state_, &AppState::cardsChanged, this, [this, changed] {
        for (const Uuid& id : state_.cardIDs()) {
            if (QPointer<ResultCard> card = state_.card(id)) {
                connect(card.data(), &ResultCard::stateChanged, this, changed, Qt::UniqueConnection);
                connect(card.data(), &ResultCard::outputsChanged, this, changed, Qt::UniqueConnection);
                // Progress alters just the percentage text from stateText(), so no frame has to
                // move.
                connect(card.data(), &ResultCard::progressChanged, this, qOverload<>(&QWidget::update),
                        Qt::UniqueConnection);
            }
        }
        changed();
    });
    connect(&state_, &AppState::expandedBubbleChanged, this, changed);
    connect(&state_, &AppState::bannerChanged, this, changed);
    // The drag kind decides which pills the open bubble offers, so this needs a new layout, unlike
    // the two hover signals below.
    connect(&state_, &AppState::dragKindChanged, this, changed);
    connect(&state_, &AppState::hoveredTargetChanged, this, qOverload<>(&QWidget::update));
    connect(&state_, &AppState::isDragOverIslandChanged, this, qOverload<>(&QWidget::update));
    connect(&presentation_, &IslandPresentation::styleChanged, this, changed);
    connect(&presentation_, &IslandPresentation::collapsedChanged, this, changed);
    connect(&presentation_, &IslandPresentation::shownChanged, this, [this](bool shown) {
        // No timing means the change is not to be animated, and the value jumps straight to its
        // end.
        const std::optional<Timing> timing = presentation_.changeAnimation();
        if (timing) {
            appear_.animateTo(shown ? 1.0 : 0.0, *timing);
        } else {
            appear_.set(shown ? 1.0 : 0.0);
        }
    });
}

// Walks the frames in layout order and keeps the best rank so far. The result is empty when no
// grown frame holds the point, and also while the island is collapsed, as targets_ is empty then.
std::optional<DropTarget> StandInRootView::targetAt(QPointF point) const {
    // Frames grown by 4 on every side; a pill outranks a bubble, a bubble the shelf.
    const auto rank = [](const DropTarget& target) {
        switch (target.targetCase()) {
        case DropTarget::Case::shelf:
            return 1;
        case DropTarget::Case::action:
            return 2;
        default:
            return 3;
        }
    };
    std::optional<DropTarget> best;
    for (const auto& [frame, target] : targets_) {
        const QRectF grown = frame.adjusted(-4, -4, 4, 4);
        // Left and top edges count as inside, right and bottom edges do not. A shelf frame from 14
        // to 86 grows to 10 to 90, so x = 10 hits it and x = 90 does not.
        const bool inside = point.x() >= grown.left() && point.x() < grown.right() &&
                            point.y() >= grown.top() && point.y() < grown.bottom();
        // The comparison is strict, so between two targets of equal rank the one laid out first
        // wins.
        if (inside && (!best || rank(target) > rank(*best))) {
            best = target;
        }
    }
    return best;
}

// The close button, the tray and the side columns are placed from the widget's size, so the frames
// must be rebuilt with it.
void StandInRootView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

// Clears every frame before placing new ones, so an element that is skipped this time leaves an
// empty rectangle that paintEvent() passes over. Both ways out emit framesChanged(), including the
// early one, so listeners also learn that the frames are gone.
void StandInRootView::relayout() {
    targets_.clear();
    pillTitles_.clear();
    handles_.clear();
    cardFrames_.clear();
    trayRect_ = {};
    bannerRect_ = {};
    closeButton_ = {};
    if (presentation_.isCollapsed()) {
        emit framesChanged();
        return;
    }
    const IslandStyle look = style();
    const double w = width();
    const bool hasContent = !state_.shelf().empty() || state_.cardCount() > 0;
    // The shelf comes first and the actions follow in the order of processingActions(). The index
    // in this list sets the position on screen.
    std::vector<DropTarget> columns{DropTarget::shelf()};
    for (const DropActionKind action : processingActions()) {
        columns.push_back(DropTarget::action(action));
    }
    std::vector<DropTarget> pills;
    if (const auto open = state_.expandedBubble()) {
        pills = DropTarget::subTargets(*open, state_.dragKind());
    }
    // paintEvent() must draw the pill titles with this same font, since the pill widths come from
    // these metrics. A title 100 wide gives a pill of 124, which is 12 of room on either side.
    const QFontMetricsF metrics(islandFont(pill::kFontSize, FontWeight::semibold));

    if (look.isSide()) {
        // With a leading look the bubbles sit at the left edge and the tray column follows them.
        // Otherwise the tray column starts at 0 and the bubbles are set against the right edge.
        const double bubbleX = look.leading() ? 0 : w - root::kSideBubbleColumnWidth;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // Rows start at 10, 88, 166 and so on, with gaps of 6. Grown by 4 in targetAt(),
            // neighbours overlap by 2: the first reaches 86 and the second begins at 84. There
            // rank decides, then layout order.
            targets_.emplace_back(QRectF(bubbleX + 12, 10 + static_cast<double>(i) * 78, 72, 72), columns[i]);
        }
        const double columnX = look.leading() ? root::kSideBubbleColumnWidth + root::kSideColumnSpacing : 0;
        double y = 10;
        for (const DropTarget& target : pills) {
            const QString title = pillTitle(target, state_.dragFileCount());
            const QRectF frame(columnX + 10, y, metrics.horizontalAdvance(title) + 24, pill::kHeight);
            targets_.emplace_back(frame, target);
            pillTitles_.emplace_back(frame, title);
            y += pill::kHeight + pill::kColumnSpacing;
        }
        if (hasContent) {
            closeButton_ = QRectF(columnX + root::kSideTrayColumnWidth - 32, y + 8, 24, 24);
            // Starts below the close button and leaves 44 free at the bottom: with y = 10 and a
            // height of 600 it is 510 high. If 80 or less remains below y, the rectangle is not
            // valid and the card layout further down is skipped.
            trayRect_ = QRectF(columnX, y + 36, root::kSideTrayColumnWidth, height() - y - 36 - 44);
        }
    } else {
        const double top = look.topInset();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            targets_.emplace_back(QRectF(14 + static_cast<double>(i) * kColumnStep, top + 12, 72, 72),
                                  columns[i]);
        }
        // In this layout the button is placed even with nothing on the shelf and no cards.
        closeButton_ = QRectF(w - 14 - 24, top + 36, 24, 24);
        double y = top + root::kTopRowHeight;
        if (!pills.empty()) {
            double x = pill::kRowHorizontalPadding;
            for (const DropTarget& target : pills) {
                const QString title = pillTitle(target, state_.dragFileCount());
                const QRectF frame(x, y + 7, metrics.horizontalAdvance(title) + 24, pill::kHeight);
                targets_.emplace_back(frame, target);
                pillTitles_.emplace_back(frame, title);
                x += frame.width() + pill::kRowSpacing;
            }
            y += panel::kPillsRowHeight;
        }
        if (hasContent) {
            // Must come before the next line, which reads the height back from the state to size
            // the row.
            state_.setTrayContentHeight(kCardHeight + 2 * tray::kVerticalPadding);
            trayRect_ = QRectF(0, y, w, trayRowHeight(state_.trayContentHeight()));
            y += trayRect_.height();
        }
        // y has moved past the pills and the tray if they are there, so the banner closes up under
        // whichever row came last.
        if (state_.banner()) {
            bannerRect_ = QRectF(0, y, w, panel::kBannerRowHeight);
        }
    }
    if (trayRect_.isValid()) {
        double x = trayRect_.left() + tray::kHorizontalPadding;
        double y = trayRect_.top() + tray::kVerticalPadding;
        // Hands out the current slot and then moves on, downwards in a side look and to the right
        // otherwise. Every call uses up a slot, so call it once per item.
        const auto next = [&]() {
            QRectF frame(x, y, card::kWidth, kCardHeight);
            if (look.isSide()) {
                y += kCardHeight + tray::kSpacing;
            } else {
                x += card::kWidth + tray::kSpacing;
            }
            return frame;
        };
        if (!state_.shelf().empty()) {
            const QRectF frame = next();
            // The whole shelf shares one slot and one handle. Its key lies in the same map as the
            // card ids, and mousePressEvent() tells them apart by this word.
            handles_["shelf"] = frame;
        }
        for (const Uuid& id : state_.cardIDs()) {
            const QRectF frame = next();
            cardFrames_.emplace_back(frame, id);
            const QPointer<ResultCard> card = state_.card(id);
            // Any card that has stopped running and has outputs can be dragged, whatever phase it
            // ended in. The others keep their frame in cardFrames_ but get no handle.
            if (card && !card->state().isRunning() && !card->outputs().empty()) {
                // The 40 at the top keeps the handle clear of the title, drawn 8 down, and the
                // status line, drawn 24 down.
                handles_[id.text()] = frame.adjusted(card::kPadding, 40, -card::kPadding, -card::kPadding);
            }
        }
    }
    emit framesChanged();
}

// Takes positions from the last relayout() and colours, texts and hover from the state at paint
// time. Backgrounds go first because everything after is painted over them.
void StandInRootView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const IslandStyle look = style();
    const IslandPalette palette = IslandTheme::instance().palette(look.isNotch());
    const bool translucent = window()->testAttribute(Qt::WA_TranslucentBackground);
    const QRectF all = rect();

    // The folded tab is painted before the fade and scale are set up, so appear_ has no effect on
    // it.
    if (presentation_.isCollapsed()) {
        IslandBackground::paintBackground(p, look, all, palette, translucent);
        // Shelf entries and cards are added up: three entries and two cards show 5.
        const int count = static_cast<int>(state_.cardCount() + state_.shelf().size());
        const QPointF centre(all.center().x(), all.bottom() - 7 - 7);
        Glyphs::paint(p, QStringLiteral("bolt.fill"), centre - QPointF(12, 0), 11, palette.primary,
                      GlyphWeight::bold);
        p.setPen(palette.primary);
        p.setFont(islandFont(tab::kCountFontSize, FontWeight::bold));
        p.drawText(QRectF(centre.x(), centre.y() - 8, 40, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(count));
        return;
    }

    // The hub comes in from 0.86 and fades, about the look's anchor.
    const double appear = appear_.value();
    const QPointF anchor(all.width() * look.hubAnchor().x(), all.height() * look.hubAnchor().y());
    p.setOpacity(appear);
    // Shifting to the anchor, scaling and shifting back keeps the anchor point still while the
    // rest grows around it. At appear = 1 the scale is exactly 1. With a hidden scale of 0.86,
    // halfway gives 0.93.
    p.translate(anchor);
    p.scale(root::kHiddenHubScale + (1 - root::kHiddenHubScale) * appear,
            root::kHiddenHubScale + (1 - root::kHiddenHubScale) * appear);
    p.translate(-anchor);

    if (look.isSide()) {
        const double bubbleX = look.leading() ? 0 : all.width() - root::kSideBubbleColumnWidth;
        // The height stands for five rows at the step of 78 used in relayout(), or 404. The fifth
        // frame ends at 394, leaving 10 below it. A change to the row step or the number of
        // columns has to be made here too.
        IslandBackground::paintBackground(
            p, look, QRectF(bubbleX, 0, root::kSideBubbleColumnWidth, 5 * 78 + 14), palette, translucent);
        // The second panel is left out when the widget is no wider than the bubble column, give or
        // take one unit.
        if (all.width() > root::kSideBubbleColumnWidth + 1) {
            const double columnX =
                look.leading() ? root::kSideBubbleColumnWidth + root::kSideColumnSpacing : 0;
            IslandBackground::paintBackground(
                p, look, QRectF(columnX, 0, root::kSideTrayColumnWidth, all.height()), palette, translucent);
        }
    } else {
        IslandBackground::paintBackground(p, look, all, palette, translucent);
    }

    const std::optional<DropTarget> hovered = state_.hoveredTarget();
    for (const auto& [frame, target] : targets_) {
        if (target.targetCase() == DropTarget::Case::shelf) {
            const QRectF tile(frame.center().x() - 24, frame.top() + 2, 48, 48);
            QPen dash(palette.secondary, shelfSlot::kDashLineWidth, Qt::CustomDashLine);
            // Qt measures dash patterns in pen widths, so the lengths are divided by the line
            // width to come out as intended.
            dash.setDashPattern({shelfSlot::kDashOn / shelfSlot::kDashLineWidth,
                                 shelfSlot::kDashOff / shelfSlot::kDashLineWidth});
            p.setPen(dash);
            p.setBrush(palette.overlayAt(hovered == target ? shelfSlot::kFillOpacityHovered
                                                           : shelfSlot::kFillOpacity));
            p.drawRoundedRect(tile, shelfSlot::kCornerRadius, shelfSlot::kCornerRadius);
            Glyphs::paint(p, QStringLiteral("tray.full.fill"), tile.center(), shelfSlot::kSymbolSize,
                          palette.secondary, GlyphWeight::semibold);
            p.setPen(palette.secondary);
            p.setFont(islandFont(shelfSlot::kTitleFontSize, FontWeight::medium));
            p.drawText(QRectF(frame.left(), tile.bottom() + 5, frame.width(), 14), Qt::AlignCenter,
                       QStringLiteral("Shelf"));
        } else if (target.targetCase() == DropTarget::Case::action) {
            const DropActionKind action = target.actionKind();
            // Compares the action rather than the whole target, so a bubble stays enlarged while
            // the pointer is on one of its own pills. The shelf is ruled out before the action is
            // asked for.
            const bool isHovered = hovered && hovered->targetCase() != DropTarget::Case::shelf &&
                                   hovered->actionKind() == action;
            // Dimming needs both a known drag kind and a drag over the island. Outside a drag the
            // bubbles keep full strength.
            const bool dimmed = state_.dragKind() && state_.isDragOverIsland() &&
                                !supportedActions(*state_.dragKind()).contains(action);
            p.save();
            // setOpacity() replaces the old value, so the current one is multiplied in. Otherwise
            // a bubble would not fade with the hub.
            p.setOpacity(p.opacity() * (dimmed ? bubble::kDimmedOpacity : 1.0));
            const QPointF centre(frame.center().x(), frame.top() + 2 + 24);
            const double size = bubble::kTileSize * (isHovered ? bubble::kHoverScale : 1.0);
            p.setPen(Qt::NoPen);
            p.setBrush(accentColor(action));
            p.drawEllipse(centre, size / 2, size / 2);
            Glyphs::paint(p, symbolName(action), centre, bubble::kSymbolSize, Qt::white,
                          GlyphWeight::semibold);
            p.setPen(palette.primaryAt(bubble::kTitleOpacity));
            p.setFont(islandFont(bubble::kTitleFontSize, FontWeight::medium));
            p.drawText(QRectF(frame.left() - 10, frame.top() + 55, frame.width() + 20, 14), Qt::AlignCenter,
                       QString::fromStdString(CoreL10n::actionTitle(action)));
            p.restore();
        }
    }
    for (const auto& [frame, title] : pillTitles_) {
        // pillTitles_ holds no target, so it is looked up at the pill's centre, where a pill
        // outranks any bubble or shelf frame.
        const auto target = targetAt(frame.center());
        // Two empty optionals compare equal, so without the first test a pill with no target would
        // light up whenever nothing is hovered.
        const bool isHovered = target && hovered == target;
        const QColor accent = accentColor(target ? target->actionKind() : DropActionKind::compress);
        p.setPen(isHovered ? Qt::NoPen : QPen(withOpacity(accent, pill::kBorderOpacity), pill::kBorderWidth));
        p.setBrush(withOpacity(accent, isHovered ? pill::kFillOpacityHovered : pill::kFillOpacity));
        p.drawRoundedRect(frame, frame.height() / 2, frame.height() / 2);
        p.setPen(isHovered ? QColor(Qt::white) : palette.primary);
        p.setFont(islandFont(pill::kFontSize, FontWeight::semibold));
        p.drawText(frame, Qt::AlignCenter, title);
    }

    if (closeButton_.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(palette.overlayAt(toolbar::kCircleOpacity));
        p.drawEllipse(closeButton_);
        Glyphs::paint(p, QStringLiteral("xmark"), closeButton_.center(), toolbar::kSymbolSize,
                      palette.primary, GlyphWeight::semibold);
    }

    p.setFont(islandFont(card::kStatusFontSize, FontWeight::medium));
    if (const auto shelf = handles_.find("shelf"); shelf != handles_.end()) {
        p.setPen(Qt::NoPen);
        p.setBrush(palette.overlayAt(shelfStack::kFillOpacity));
        p.drawRoundedRect(shelf->second, shelfStack::kCornerRadius, shelfStack::kCornerRadius);
        p.setPen(palette.primary);
        p.drawText(shelf->second.adjusted(8, 8, -8, -8), Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap,
                   QStringLiteral("Shelf ×%1").arg(state_.shelf().size()));
    }
    for (const auto& [frame, id] : cardFrames_) {
        const QPointer<ResultCard> card = state_.card(id);
        // The card may have gone since the frames were laid out.
        if (!card) {
            continue;
        }
        p.setPen(QPen(palette.overlayAt(card::kBorderOpacity), card::kBorderWidth));
        p.setBrush(palette.overlayAt(card::kFillOpacity));
        p.drawRoundedRect(frame, card::kCornerRadius, card::kCornerRadius);
        p.setPen(accentColor(card->target().actionKind()));
        p.setFont(islandFont(card::kTitleFontSize, FontWeight::semibold));
        QStringList history;
        for (const DropActionKind step : card->actionHistory()) {
            history << QString::fromStdString(CoreL10n::actionTitle(step));
        }
        p.drawText(frame.adjusted(8, 8, -8, 0), Qt::AlignTop | Qt::AlignLeft,
                   history.join(QStringLiteral(" → ")));
        p.setPen(palette.primary);
        p.setFont(islandFont(card::kStatusFontSize, FontWeight::medium));
        p.drawText(frame.adjusted(8, 24, -8, 0), Qt::AlignTop | Qt::AlignLeft, stateText(*card));
        if (const auto handle = handles_.find(id.text()); handle != handles_.end()) {
            p.setBrush(withOpacity(Qt::black, card::kPreviewBackdropOpacity));
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(handle->second, card::kPreviewRadius, card::kPreviewRadius);
            p.setPen(palette.secondary);
            p.drawText(handle->second, Qt::AlignCenter | Qt::TextWordWrap,
                       QString::fromStdString(card->outputURLs().front().filename().string()));
        }
    }
    // The frame dates from the last layout and the text is read now, so both are checked before
    // the banner is dereferenced.
    if (bannerRect_.isValid() && state_.banner()) {
        p.setPen(palette.primary);
        p.setFont(islandFont(banner::kFontSize, FontWeight::medium));
        p.drawText(bannerRect_.adjusted(banner::kHorizontalPadding, 0, -banner::kHorizontalPadding, 0),
                   Qt::AlignCenter | Qt::TextWordWrap, QString::fromStdString(state_.banner()->text));
    }
}

// Old files are dropped first, so a press elsewhere can never start a drag with them. A collapsed
// island takes a press anywhere as a wish to expand, and the close button is tested before the
// handles.
void StandInRootView::mousePressEvent(QMouseEvent* event) {
    pressedFiles_.clear();
    if (presentation_.isCollapsed()) {
        if (onExpand_) {
            onExpand_();
        }
        return;
    }
    if (closeButton_.contains(event->position())) {
        if (onClose_) {
            onClose_();
        }
        return;
    }
    for (const auto& [key, frame] : handles_) {
        if (!frame.contains(event->position())) {
            continue;
        }
        if (key == "shelf") {
            // The paths are copied at press time, so the drag carries what was there when the
            // button went down, even if the shelf changes before the pointer moves.
            for (const ShelfEntry& entry : state_.shelf()) {
                pressedFiles_.push_back(entry.url);
            }
        } else if (const auto id = Uuid::parse(key)) {
            if (const QPointer<ResultCard> card = state_.card(*id)) {
                pressedFiles_ = card->outputURLs();
            }
        }
        pressedAt_ = event->position();
    }
}

void StandInRootView::mouseMoveEvent(QMouseEvent* event) {
    if (pressedFiles_.empty()) {
        return;
    }
    const QPointF moved = event->position() - pressedAt_;
    // Compares squared lengths, which saves a root: a move of 3 across and 4 down counts as 25. A
    // move of exactly the limit does not start a drag yet.
    if (moved.x() * moved.x() + moved.y() * moved.y() <= dragOut::kStartDistanceSquared) {
        return;
    }
    // Empties the member before the drag begins, so further move events find nothing to drag and
    // one press starts at most one drag.
    const std::vector<std::filesystem::path> files = std::exchange(pressedFiles_, {});
    startDragOut(files);
}

void StandInRootView::mouseReleaseEvent(QMouseEvent*) {
    pressedFiles_.clear();
}

// Blocks until the drag is over and reports its phases in order: 0 before it starts, 1 from the
// timer, 2 after it ends, whether or not anything accepted the drop.
void StandInRootView::startDragOut(const std::vector<std::filesystem::path>& files) {
    auto* drag = new QDrag(this);
    // The drag takes ownership of the mime data, so it is not deleted here.
    drag->setMimeData(new DragOutMimeData(files));
    if (reportDrag_) {
        reportDrag_(0, QCursor::pos());
    }
    // The drag runs a loop of its own with no movement signal: the pointer is sampled meanwhile.
    QTimer poll;
    // Roughly sixty samples a second. The reports come at this pace even if the pointer stands
    // still.
    poll.setInterval(16);
    connect(&poll, &QTimer::timeout, this, [this] {
        if (reportDrag_) {
            reportDrag_(1, QCursor::pos());
        }
    });
    poll.start();
    // Offers copying alone, so a drop target is not invited to move the files.
    drag->exec(Qt::CopyAction);
    // Stopped before the last report so that no phase 1 can follow phase 2.
    poll.stop();
    if (reportDrag_) {
        reportDrag_(2, QCursor::pos());
    }
}

} // namespace quillory::island::harness
