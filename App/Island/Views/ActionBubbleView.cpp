// SPDX-License-Identifier: GPL-3.0-or-later
#include "Views/ActionBubbleView.h"

#include "CoreL10n.h"
#include "Views/DropFrameReporting.h"
#include "Toolkit/Glyphs.h"
#include "Toolkit/IslandMetrics.h"
#include "Toolkit/IslandPaletteScope.h"
#include "Toolkit/IslandText.h"
#include "MediaKind.h"
#include "Toolkit/SoftShadow.h"

#include <QEvent>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace quillory::island {

namespace {

// Draws one action's round tile with its glow and title, and keeps it in step with the drag state
// in AppState. A change of the hovered target sets the hover_ spring moving, and each step of it
// repaints the tile at a new scale and glow; dimming has no animation and is read afresh at each
// paint. The widget is larger than its layout frame, because the enlarged tile and its glow need
// room around the column. Sizing, painting and tooltips all use paintMargins to convert between
// the two.
QFont titleFont() {
    return islandFont(bubble::kTitleFontSize, FontWeight::medium);
}

QString titleOf(DropActionKind action) {
    return QString::fromStdString(CoreL10n::actionTitle(action));
}

} // namespace

ActionBubbleView::ActionBubbleView(AppState& state, DropActionKind action, QWidget* parent)
    : QWidget(parent), state_(state), action_(action) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(titleOf(action));
    hover_.setOnChange([this](double) { update(); });
    // Set without animation, so a bubble created while already hovered starts in its hovered form.
    hover_.set(isHovered() ? 1.0 : 0.0);
    connect(&state_, &AppState::hoveredTargetChanged, this, &ActionBubbleView::followHover);
    connect(&state_, &AppState::dragKindChanged, this, qOverload<>(&QWidget::update));
    connect(&state_, &AppState::isDragOverIslandChanged, this, qOverload<>(&QWidget::update));
    reportDropFrame(this, DropTarget::action(action), paintMargins());
    resize((QRectF(QPointF(), frameSize()) + paintMargins()).size().toSize());
}

bool ActionBubbleView::isHovered(const AppState& state, DropActionKind action) {
    const std::optional<DropTarget>& hovered = state.hoveredTarget();
    // The shelf is ruled out before actionKind is asked, as it stands for no action.
    return hovered.has_value() && hovered->targetCase() != DropTarget::Case::shelf &&
           hovered->actionKind() == action;
}

bool ActionBubbleView::isDimmed(const AppState& state, DropActionKind action) {
    // While the kind is still unknown nothing is dimmed, and the dereference below relies on this
    // check.
    if (!state.dragKind().has_value() || !state.isDragOverIsland()) {
        return false;
    }
    return !supportedActions(*state.dragKind()).contains(action);
}

double ActionBubbleView::tileScale() const {
    // Not clamped, so a spring overshoot shows in the size: with a hover scale of 1.16, a value of
    // 0.5 gives 1.08 and 1.1 gives 1.176.
    return 1 + (bubble::kHoverScale - 1) * hover_.value();
}

QSizeF ActionBubbleView::frameSize() {
    return {bubble::kColumnWidth, bubble::kTileSize + bubble::kStackSpacing + lineHeight(titleFont())};
}

QMarginsF ActionBubbleView::paintMargins() {
    // Room for the hovered glow around the enlarged tile, whose top is the frame's top.
    const double half =
        bubble::kTileSize * bubble::kHoverScale / 2 + SoftShadow::reach(bubble::kGlowRadiusHovered);
    // half is measured from the tile's centre, which lies half a tile below the frame's top. For
    // example, a tile of 50 at scale 1.16 with a reach of 20 gives half = 49. The top then needs
    // 49 - 25 = 24, a column 80 wide needs 49 - 40 = 9 on each side, and a frame 70 high needs 25
    // + 49 - 70 = 4 below.
    const double sides = std::ceil(std::max(0.0, half - bubble::kColumnWidth / 2));
    const double top = std::ceil(half - bubble::kTileSize / 2);
    const double bottom = std::ceil(std::max(0.0, bubble::kTileSize / 2 + half - frameSize().height()));
    return {sides, top, sides, bottom};
}

void ActionBubbleView::setFrameGeometry(const QRectF& frame) {
    setGeometry((frame + paintMargins()).toRect());
}

void ActionBubbleView::followHover() {
    // Runs for every change of the hovered target, including changes between other bubbles, where
    // this one's goal simply stays 0.
    hover_.animateTo(isHovered() ? 1.0 : 0.0, Timing{bubble::kHoverSpring});
}

void ActionBubbleView::paintEvent(QPaintEvent*) {
    const IslandPalette palette = islandPaletteOf(this);
    const QMarginsF margins = paintMargins();
    const QRectF frame(margins.left(), margins.top(), bubble::kColumnWidth, frameSize().height());
    const QPointF centre(frame.center().x(), frame.top() + bubble::kTileSize / 2);
    const QColor accent = accentColor(action_);
    // Clamped, unlike the scale, because it weights opacities: an overshoot would make one of the
    // glows negative.
    const double h = std::clamp(hover_.value(), 0.0, 1.0);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDimmed()) {
        // Set before the save below, so it still holds for the title after restore; the glows
        // multiply their own opacity into it.
        painter.setOpacity(bubble::kDimmedOpacity);
    }
    painter.save();
    painter.translate(centre);
    painter.scale(tileScale(), tileScale());
    // The glow fades between its resting and its hovered form as the spring runs.
    const SoftShadow::Shape tile = SoftShadow::Shape::circle(bubble::kTileSize);
    // At h = 0.25 the resting glow has 75% of its opacity and the hovered one 25%. At either end
    // only one of them is drawn.
    if (h < 1) {
        SoftShadow::paint(painter, tile, {}, bubble::kGlowRadius,
                          withOpacity(accent, bubble::kGlowOpacity * (1 - h)));
    }
    if (h > 0) {
        SoftShadow::paint(painter, tile, {}, bubble::kGlowRadiusHovered,
                          withOpacity(accent, bubble::kGlowOpacityHovered * h));
    }
    const QRectF circle(-bubble::kTileSize / 2, -bubble::kTileSize / 2, bubble::kTileSize, bubble::kTileSize);
    QLinearGradient fill(circle.topLeft(), circle.bottomLeft());
    fill.setColorAt(0, accent.lighter(bubble::kGradientTopLightness));
    fill.setColorAt(1, accent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    Glyphs::paint(painter, symbolName(action_), QPointF(), bubble::kSymbolSize, toQColor(colors::kWhite),
                  GlyphWeight::semibold);
    painter.restore();

    const QFont font = titleFont();
    const QRectF title(frame.left(), frame.top() + bubble::kTileSize + bubble::kStackSpacing, frame.width(),
                       lineHeight(font));
    drawTextLine(painter, elideLine(titleOf(action_), font, title.width()), title, font,
                 palette.primaryAt(bubble::kTitleOpacity), Qt::AlignHCenter);
}

bool ActionBubbleView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Only the frame answers, not the glow's margin around it. There the event is ignored, so
        // Qt offers it to the parent widget.
        const QRectF frame = QRectF(rect()).marginsRemoved(paintMargins());
        if (frame.contains(help->pos())) {
            QToolTip::showText(help->globalPos(), titleOf(action_), this, frame.toRect());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace quillory::island
