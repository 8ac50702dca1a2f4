// SPDX-License-Identifier: GPL-3.0-or-later
// The backdrop that shows transparency behind a cut-out: white with grey squares of 6 px where row + column
// is even, the top-left square grey. Rows and columns run to the integer part of the size / 6 inclusive, so
// the last, partial row and column are painted too (clipped by the area).
#pragma once

#include <QList>
#include <QRectF>
#include <QWidget>

namespace quillory::island {

class CheckerboardBackground final : public QWidget {
    Q_OBJECT
public:
    explicit CheckerboardBackground(QWidget* parent = nullptr);

    // The grey squares for an area of `size` at the origin (unclipped).
    [[nodiscard]] static QList<QRectF> greySquares(const QSizeF& size);
    // Paints the board over `area` (clipped to it), from a cached tile.
    static void paint(QPainter& painter, const QRectF& area);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quillory::island
