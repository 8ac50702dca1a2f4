// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShellButton.h"

#include "Toolkit/IslandTheme.h"
#include "Toolkit/Shapes.h"
#include "ShellMetrics.h"
#include "ShellTheme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace quillory::shell {
namespace {

namespace m = metrics::controls;

// Measures and paints a push button by hand, leaving clicks and keys to QAbstractButton. One font
// function serves both sizeHint() and paintEvent(), so the measured width fits the drawn text.
// Room for the focus ring is part of the widget's size and the face is inset by the same amount,
// so gaining focus never moves the layout. Pointer events and setDefault() just store a flag and
// ask for a repaint; paintEvent() then reads the flags and the current palette.
QFont buttonFont() {
    return island::islandFont(m::kLabelFontSize, island::FontWeight::medium);
}

} // namespace

ShellButton::ShellButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    // Tab gives the button focus but a click does not, so clicking leaves no ring behind.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void ShellButton::setDefault(bool isDefault) {
    default_ = isDefault;
    update();
}

// A text 60.3 wide rounds up to 61 and gets 2 * 14 of padding, 89; the ring adds 2 * (2 + 2) = 8,
// giving 97 by 36.
QSize ShellButton::sizeHint() const {
    const QFontMetricsF metrics(buttonFont());
    const double width = std::ceil(metrics.horizontalAdvance(text())) + 2 * m::kButtonHorizontalPadding;
    const double ring = 2 * (m::kFocusRingWidth + m::kFocusRingGap);
    return {static_cast<int>(std::ceil(width + ring)), static_cast<int>(m::kButtonHeight + ring)};
}

void ShellButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ShellButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ShellButton::paintEvent(QPaintEvent*) {
    const ShellPalette palette = currentShellPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(m::kDisabledOpacity);
    }
    const double inset = m::kFocusRingWidth + m::kFocusRingGap;
    const QRectF face = QRectF(rect()).adjusted(inset, inset, -inset, -inset);

    if (hasFocus()) {
        // A pen is centred on its path: grow is 2 + 2 / 2 = 3, so the stroke covers 2 to 4 pixels
        // outside the face and ends at the widget's edge. Adding grow to the radius keeps the
        // corners parallel.
        const double grow = m::kFocusRingGap + m::kFocusRingWidth / 2;
        painter.setPen(
            QPen(island::withOpacity(palette.island.accent, m::kFocusRingOpacity), m::kFocusRingWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(
            island::continuousRoundedRect(face.adjusted(-grow, -grow, grow, grow), m::kButtonRadius + grow));
    }

    const QPainterPath shape = island::continuousRoundedRect(face, m::kButtonRadius);
    QColor text = palette.island.primary;
    if (default_) {
        QColor fill = palette.island.accent;
        // Pressed is tested first because a button held down is usually hovered too.
        if (isDown()) {
            fill = fill.darker(static_cast<int>(m::kDefaultButtonPressedDarken));
        } else if (hovered_) {
            fill = fill.lighter(106);
        }
        painter.fillPath(shape, fill);
        text = Qt::white;
    } else {
        if (!palette.isDark()) {
            // A plain button stands slightly above the group on the light appearance.
            painter.fillPath(shape, palette.controlBackground);
        }
        const double fill = isDown()   ? m::kButtonPressedFillOpacity
                            : hovered_ ? m::kButtonHoverFillOpacity
                                       : m::kButtonFillOpacity;
        painter.fillPath(shape, palette.overlayAt(fill));
        // Moving the path half a pixel inward keeps the 1 pixel stroke inside the face; the radius
        // drops from 7 to 6.5 to match.
        painter.setPen(QPen(palette.overlayAt(m::kButtonBorderOpacity), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(
            island::continuousRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), m::kButtonRadius - 0.5));
    }

    painter.setFont(buttonFont());
    painter.setPen(text);
    painter.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, this->text());
}

} // namespace quillory::shell
