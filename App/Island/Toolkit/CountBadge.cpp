// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/CountBadge.h"

#include "Toolkit/IslandMetrics.h"
#include "Toolkit/IslandText.h"
#include "Toolkit/IslandTheme.h"
#include "Toolkit/Shapes.h"

#include <QPainter>

#include <cmath>

namespace quillory::island {

// Measures and paints a short bold text on a capsule. The text, for instance from plainText, goes
// to size first, and paint then gets a rect of that size; both use the same font, so the label
// fits inside the paddings.
QString CountBadge::plainText(long long count) {
    return QString(QChar(0x00D7)) + QString::number(count);
}

QSizeF CountBadge::size(const QString& text) {
    const QFont font = islandFont(badge::kFontSize, FontWeight::bold);
    // The text width is rounded up before the padding is added.
    return {std::ceil(textWidth(text, font)) + 2 * badge::kHorizontalPadding,
            lineHeight(font) + 2 * badge::kVerticalPadding};
}

void CountBadge::paint(QPainter& painter, const QRectF& rect, const QString& text, const QColor& fill) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(capsulePath(rect));
    drawTextLine(painter, text, rect, islandFont(badge::kFontSize, FontWeight::bold),
                 toQColor(colors::kWhite), Qt::AlignHCenter);
    painter.restore();
}

} // namespace quillory::island
