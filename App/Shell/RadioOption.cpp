// SPDX-License-Identifier: GPL-3.0-or-later
#include "RadioOption.h"

#include "Toolkit/IslandTheme.h"
#include "ShellMetrics.h"
#include "ShellTheme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace quillory::shell {
namespace {

namespace m = metrics::controls;

// Lays out and paints a radio button by hand, while QAbstractButton keeps the checked state. The
// size methods and paintEvent() work from the same font, and the wrapped height and the drawn text
// share textRect() and the text flags. That is how the height a layout asks for fits the lines
// that are painted, so these have to change together.
QFont optionFont() {
    return island::islandFont(m::kLabelFontSize, island::FontWeight::regular);
}

double ringInset() {
    return m::kFocusRingWidth + m::kFocusRingGap;
}

constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

} // namespace

RadioOption::RadioOption(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setAutoExclusive(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Wrapped text makes the height depend on the width; without this flag a layout would go by
    // sizeHint(), whose height is for unwrapped text.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QRectF RadioOption::textRect(double width) const {
    const double left = ringInset() + m::kRadioSize + m::kRadioSpacing;
    // The text keeps a width of at least 1 even in a widget narrower than the circle. The large
    // height only leaves wrapped lines room to run down.
    return {left, 0, std::max(1.0, width - left), 10000};
}

int RadioOption::heightForWidth(int width) const {
    const QFontMetricsF metrics(optionFont());
    const QRectF bounds = metrics.boundingRect(textRect(width), kTextFlags, text());
    const double circle = m::kRadioSize + 2 * ringInset();
    return static_cast<int>(std::ceil(std::max(circle, bounds.height() + 2)));
}

QSize RadioOption::sizeHint() const {
    const QFontMetricsF metrics(optionFont());
    // The extra 1 keeps rounding from wrapping the last word.
    const double width =
        ringInset() + m::kRadioSize + m::kRadioSpacing + metrics.horizontalAdvance(text()) + 1;
    const int w = static_cast<int>(std::ceil(width));
    return {w, heightForWidth(w)};
}

QSize RadioOption::minimumSizeHint() const {
    const int width = static_cast<int>(ringInset() + m::kRadioSize + m::kRadioSpacing + 120);
    return {width, heightForWidth(width)};
}

bool RadioOption::hitButton(const QPoint& position) const {
    return rect().contains(position);
}

void RadioOption::paintEvent(QPaintEvent*) {
    const ShellPalette palette = currentShellPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(m::kDisabledOpacity);
    }
    const QFontMetricsF metrics(optionFont());
    // The circle sits on the first line of text.
    const double firstLine = std::max(m::kRadioSize, metrics.height());
    const QRectF circle(ringInset(), (firstLine - m::kRadioSize) / 2 + 1, m::kRadioSize, m::kRadioSize);
    if (hasFocus()) {
        // The pen is centred on its path, so this puts the ring's outer edge at gap + width from
        // the circle, which is ringInset().
        const double grow = m::kFocusRingGap + m::kFocusRingWidth / 2;
        painter.setPen(
            QPen(island::withOpacity(palette.island.accent, m::kFocusRingOpacity), m::kFocusRingWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(-grow, -grow, grow, grow));
    }
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.island.accent);
        painter.drawEllipse(circle);
        const double dot = m::kRadioDotSize;
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(circle.center().x() - dot / 2, circle.center().y() - dot / 2, dot, dot));
    } else {
        painter.setPen(QPen(palette.overlayAt(m::kRadioBorderOpacity), 1));
        painter.setBrush(palette.isDark() ? palette.overlayAt(0.06) : palette.controlBackground);
        // Half a pixel inside, so that the border's outer edge lies where the filled circle's edge
        // does.
        painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    painter.setFont(optionFont());
    painter.setPen(palette.island.primary);
    QRectF text = textRect(width());
    // Circle and first line are centred on each other. With a circle of 16 and a line of 20, the
    // circle would start at 3 and the text at 1, both centred at 11.
    text.moveTop((firstLine - metrics.height()) / 2 + 1);
    painter.drawText(text, kTextFlags, this->text());
}

} // namespace quillory::shell
