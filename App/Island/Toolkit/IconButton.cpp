// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/IconButton.h"

#include "Toolkit/Glyphs.h"
#include "Toolkit/IslandMetrics.h"
#include "Toolkit/IslandPaletteScope.h"

#include <QPainter>

#include <cmath>

namespace quillory::island {

// Draws a faint filled circle with a glyph in its middle, and leaves hover and press tracking to
// the base class, whose state the paint code reads anew on each repaint. The constructor stores
// the measurements first and then fixes the widget's size from them, so the hint must not depend
// on anything set later. Changing the symbol therefore needs a repaint but no new layout.
IconButton::IconButton(const QString& symbol, double diameter, double symbolSize, double circleOpacity,
                       QWidget* parent)
    : PressableControl(parent), symbol_(symbol), diameter_(diameter), symbolSize_(symbolSize),
      circleOpacity_(circleOpacity) {
    setFixedSize(sizeHint());
}

void IconButton::setSymbol(const QString& symbol) {
    if (symbol == symbol_) {
        return;
    }
    symbol_ = symbol;
    update();
}

void IconButton::setHelp(const QString& text) {
    setToolTip(text);
    setAccessibleName(text);
}

QSize IconButton::sizeHint() const {
    // Rounds up so that a fractional diameter is never clipped: 17.5 gives an 18 px widget.
    const int side = static_cast<int>(std::ceil(diameter_));
    return {side, side};
}

void IconButton::paintEvent(QPaintEvent*) {
    const IslandPalette palette = islandPaletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the circle in what rounding up left over: a diameter of 17.5 in 18 px starts at
    // 0.25.
    const QRectF circle((width() - diameter_) / 2, (height() - diameter_) / 2, diameter_, diameter_);
    painter.setPen(Qt::NoPen);
    // Hovering adds to the resting opacity, so 0.1 becomes 0.18.
    painter.setBrush(palette.overlayAt(circleOpacity_ + (isHovered() ? controls::kHoverCircleBoost : 0)));
    painter.drawEllipse(circle);
    const QColor ink = isPressed() ? palette.primaryAt(controls::kPressedOpacity) : palette.primary;
    Glyphs::paint(painter, symbol_, circle.center(), symbolSize_, ink, GlyphWeight::semibold);
}

} // namespace quillory::island
