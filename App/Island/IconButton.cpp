// SPDX-License-Identifier: GPL-3.0-or-later
#include "IconButton.h"

#include "Glyphs.h"
#include "IslandMetrics.h"
#include "IslandPaletteScope.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace quillory::island {

// Draws a glyph on a round backing and reports clicks on it. The mouse handlers only record hover
// and press and ask for a repaint; paintEvent turns those two flags into colours. clicked comes
// from a left press followed by a release inside the widget, or straight from click(), which
// leaves the flags alone.
IconButton::IconButton(const QString& symbol, double diameter, double symbolSize, double circleOpacity,
                       QWidget* parent)
    : QWidget(parent), symbol_(symbol), diameter_(diameter), symbolSize_(symbolSize),
      circleOpacity_(circleOpacity) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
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

void IconButton::click() {
    emit clicked();
}

QSize IconButton::sizeHint() const {
    // Rounded up so a fractional circle fits: a diameter of 22.5 gives a side of 23, and
    // paintEvent centres the circle with 0.25 to spare all round.
    const int side = static_cast<int>(std::ceil(diameter_));
    return {side, side};
}

void IconButton::paintEvent(QPaintEvent*) {
    const IslandPalette palette = islandPaletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle((width() - diameter_) / 2, (height() - diameter_) / 2, diameter_, diameter_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.overlayAt(circleOpacity_ + (hovered_ ? controls::kHoverCircleBoost : 0)));
    painter.drawEllipse(circle);
    const QColor ink = pressed_ ? palette.primaryAt(controls::kPressedOpacity) : palette.primary;
    Glyphs::paint(painter, symbol_, circle.center(), symbolSize_, ink, GlyphWeight::semibold);
}

void IconButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void IconButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void IconButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // Ignoring the event lets Qt offer it to the parent widget.
        event->ignore();
        return;
    }
    pressed_ = true;
    update();
}

void IconButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        event->ignore();
        return;
    }
    // Cleared before the position is tested, so a press dragged off the button ends without a
    // click and doesn't stay drawn as pressed.
    pressed_ = false;
    update();
    // The test is against the whole square, so its corners outside the circle count too.
    if (rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

} // namespace quillory::island
