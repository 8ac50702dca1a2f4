// SPDX-License-Identifier: GPL-3.0-or-later
// The small "×N" capsule on the shelf slot, the shelf stack (red) and a card's preview (blue): bold white
// text on a coloured capsule.
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace quillory::island {

class CountBadge {
public:
    // "×" followed by the count in plain digits (shelf badges; not localized).
    [[nodiscard]] static QString plainText(long long count);
    // The badge's size for a text.
    [[nodiscard]] static QSizeF size(const QString& text);
    // Paints the badge filling `rect` (a rect of size(text)).
    static void paint(QPainter& painter, const QRectF& rect, const QString& text, const QColor& fill);
};

} // namespace quillory::island
