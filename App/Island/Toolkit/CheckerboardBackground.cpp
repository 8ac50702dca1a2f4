// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/CheckerboardBackground.h"

#include "Toolkit/IslandMetrics.h"
#include "Toolkit/IslandTheme.h"

#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace quillory::island {

// Fills an area with a white and grey checker pattern by repeating a small cached pixmap. The
// widget's paintEvent passes its whole rect to the static paint, which can also be called with
// another painter; greySquares gives the pattern as plain geometry instead. The opaque-paint
// attribute tells Qt not to clear the background first, so paintEvent has to cover every pixel, as
// the white-filled tile does.
CheckerboardBackground::CheckerboardBackground(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QList<QRectF> CheckerboardBackground::greySquares(const QSizeF& size) {
    QList<QRectF> squares;
    const double s = dragOut::kCheckerSquare;
    const int rows = static_cast<int>(std::floor(size.height() / s));
    const int columns = static_cast<int>(std::floor(size.width() / s));
    // With squares of 6, a width of 12 still yields column 2, which starts right at the edge, so
    // whoever draws the list has to clip it.
    for (int r = 0; r <= rows; ++r) {
        for (int c = 0; c <= columns; ++c) {
            if ((r + c) % 2 == 0) {
                squares.append(QRectF(c * s, r * s, s, s));
            }
        }
    }
    return squares;
}

void CheckerboardBackground::paint(QPainter& painter, const QRectF& area) {
    // One 2 × 2 tile repeats the whole board; rendered at the device's pixel ratio so squares stay sharp.
    const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    static QPixmap tile;
    // One tile is shared by all callers and rebuilt whenever the pixel ratio differs from the last
    // one used.
    if (tile.isNull() || tile.devicePixelRatio() != ratio) {
        const double s = dragOut::kCheckerSquare;
        tile = QPixmap(static_cast<int>(std::lround(2 * s * ratio)),
                       static_cast<int>(std::lround(2 * s * ratio)));
        tile.setDevicePixelRatio(ratio);
        tile.fill(Qt::white);
        QPainter tilePainter(&tile);
        const QColor grey = toQColor(ColorSpec::grey(dragOut::kCheckerGrey));
        tilePainter.fillRect(QRectF(0, 0, s, s), grey);
        tilePainter.fillRect(QRectF(s, s, s, s), grey);
    }
    painter.save();
    painter.setClipRect(area, Qt::IntersectClip);
    painter.drawTiledPixmap(area, tile);
    painter.restore();
}

void CheckerboardBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()));
}

} // namespace quillory::island
