// SPDX-License-Identifier: GPL-3.0-or-later
#include "Views/ShelfSlotView.h"

#include "CoreL10n.h"
#include "Toolkit/CountBadge.h"
#include "Views/DropFrameReporting.h"
#include "Toolkit/Glyphs.h"
#include "Toolkit/IslandMetrics.h"
#include "Toolkit/IslandPaletteScope.h"
#include "Toolkit/IslandText.h"
#include "Toolkit/Shapes.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillory::island {

namespace {

QFont titleFont() {
    return islandFont(shelfSlot::kTitleFontSize, FontWeight::medium);
}

} // namespace

// The hover value is set outright before the signal is connected, so a slot created while the
// shelf is already the hovered target starts enlarged instead of springing up. Later changes
// animate it, and each step repaints through the change callback. The initial size is the frame
// plus the paint margins.
ShelfSlotView::ShelfSlotView(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(QString::fromStdString(CoreL10n::actionTitle(DropActionKind::shelf)));
    hover_.setOnChange([this](double) { update(); });
    hover_.set(isHovered() ? 1.0 : 0.0);
    connect(&state_, &AppState::hoveredTargetChanged, this,
            [this] { hover_.animateTo(isHovered() ? 1.0 : 0.0, Timing{shelfSlot::kHoverSpring}); });
    connect(&state_, &AppState::shelfChanged, this, qOverload<>(&QWidget::update));
    reportDropFrame(this, DropTarget::shelf(), paintMargins());
    resize((QRectF(QPointF(), frameSize()) + paintMargins()).size().toSize());
}

// With no hovered target the optional is empty and compares unequal, so this is false.
bool ShelfSlotView::isHovered() const {
    return state_.hoveredTarget() == std::optional<DropTarget>(DropTarget::shelf());
}

// Runs from 1 at rest to kHoverScale at full hover. The value is not clamped here, so any
// overshoot of the spring shows in the tile's size.
double ShelfSlotView::tileScale() const {
    return 1 + (shelfSlot::kHoverScale - 1) * hover_.value();
}

// An empty shelf gives an empty string, which paintEvent() takes as the sign to draw no badge.
QString ShelfSlotView::badgeText() const {
    return state_.shelf().empty() ? QString()
                                  : CountBadge::plainText(static_cast<long long>(state_.shelf().size()));
}

QSizeF ShelfSlotView::frameSize() {
    return {shelfSlot::kColumnWidth,
            shelfSlot::kTileSize + shelfSlot::kStackSpacing + lineHeight(titleFont())};
}

QMarginsF ShelfSlotView::paintMargins() {
    // The badge sits off the enlarged tile's top-right corner; a three-digit badge is the widest expected.
    const QSizeF badge = CountBadge::size(CountBadge::plainText(999));
    const double s = shelfSlot::kHoverScale;
    // Measured from the tile's centre: the badge's scaled centre offset plus half its width, less
    // the half column the frame already covers. A positive result is the overhang.
    const double right = shelfSlot::kBadgeOffsetX * s + badge.width() / 2 - shelfSlot::kColumnWidth / 2;
    const double top = -shelfSlot::kBadgeOffsetY * s + badge.height() / 2 - shelfSlot::kTileSize / 2;
    // Rounded up with one spare pixel: an overhang of 3.2 gives 5, and none gives 1. The same
    // margin goes on both sides, which keeps the frame centred in the widget.
    const double side = std::ceil(std::max(0.0, right)) + 1;
    return {side, std::ceil(std::max(0.0, top)) + 1, side, 2};
}

// `frame` excludes the margins; paintEvent() insets by the same margins to find it again, so both
// must use paintMargins().
void ShelfSlotView::setFrameGeometry(const QRectF& frame) {
    setGeometry((frame + paintMargins()).toRect());
}

void ShelfSlotView::paintEvent(QPaintEvent*) {
    const IslandPalette palette = islandPaletteOf(this);
    const QMarginsF margins = paintMargins();
    const QRectF frame(margins.left(), margins.top(), shelfSlot::kColumnWidth, frameSize().height());
    const QPointF centre(frame.center().x(), frame.top() + shelfSlot::kTileSize / 2);
    // Clamped, unlike tileScale(), so that a spring overshoot cannot push the fill opacity past
    // its two end values.
    const double h = std::clamp(hover_.value(), 0.0, 1.0);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.save();
    // With the origin at the tile's centre, scaling grows the tile evenly about it. Fill, border,
    // symbol and badge all use these coordinates until restore(); the title is drawn afterwards
    // and keeps its size.
    painter.translate(centre);
    painter.scale(tileScale(), tileScale());
    const double half = shelfSlot::kTileSize / 2;
    const QRectF tile(-half, -half, shelfSlot::kTileSize, shelfSlot::kTileSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.overlayAt(shelfSlot::kFillOpacity +
                                       (shelfSlot::kFillOpacityHovered - shelfSlot::kFillOpacity) * h));
    painter.drawPath(continuousRoundedRect(tile, shelfSlot::kCornerRadius));
    // An inner dashed border: the stroke runs half its width inside the tile's edge.
    const double inset = shelfSlot::kDashLineWidth / 2;
    QPen dash(palette.secondary, shelfSlot::kDashLineWidth);
    // Qt counts dash lengths in pen widths, hence the division: a dash of 6 with a pen of 1.5 is
    // given as 4.
    dash.setDashPattern(
        {shelfSlot::kDashOn / shelfSlot::kDashLineWidth, shelfSlot::kDashOff / shelfSlot::kDashLineWidth});
    // Qt's default square cap would lengthen each dash by half the pen width at both ends and eat
    // into the gaps.
    dash.setCapStyle(Qt::FlatCap);
    dash.setJoinStyle(Qt::MiterJoin);
    painter.setPen(dash);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(
        continuousRoundedRect(tile.adjusted(inset, inset, -inset, -inset), shelfSlot::kCornerRadius - inset));
    Glyphs::paint(painter, symbolName(DropActionKind::shelf), QPointF(), shelfSlot::kSymbolSize,
                  palette.secondary, GlyphWeight::semibold);
    if (const QString badge = badgeText(); !badge.isEmpty()) {
        const QSizeF size = CountBadge::size(badge);
        const QPointF at(shelfSlot::kBadgeOffsetX, shelfSlot::kBadgeOffsetY);
        CountBadge::paint(painter, QRectF(at - QPointF(size.width() / 2, size.height() / 2), size), badge,
                          palette.red);
    }
    painter.restore();

    const QFont font = titleFont();
    const QRectF title(frame.left(), frame.top() + shelfSlot::kTileSize + shelfSlot::kStackSpacing,
                       frame.width(), lineHeight(font));
    drawTextLine(
        painter,
        elideLine(QString::fromStdString(CoreL10n::actionTitle(DropActionKind::shelf)), font, title.width()),
        title, font, palette.secondary, Qt::AlignHCenter);
}

} // namespace quillory::island
