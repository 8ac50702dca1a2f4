// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/Shapes.h"

#include <QCache>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace quillory::island {

namespace {

// Builds smooth-cornered and capsule paths, paints panels from them, and fades the ends of strips.
// cornerFor() sizes each corner, continuousRoundedRect() joins the four, and paintPanelOutline()
// fills and strokes the result. paintPanel() uses that outline either directly or to render a
// small tile, kept in a cache shared by all calls, from which it assembles panels of different
// sizes. fadeEnds() and paintEndVeils() share one gradient helper, the first to erase and the
// second to cover.
constexpr double kExtension = 1.28;       // how far before the corner point the curve starts, per radius
constexpr double kCircleDepth = 0.2929;   // 1 - 1/√2: where a circular corner passes at 45°, per radius
constexpr double kCircleControl = 0.4477; // control point offset (per radius) of a cubic quarter circle

// Both control points lie equally far from the corner point, which keeps the curve symmetric about
// the diagonal. An extent of 0 means a square corner.
struct Corner {
    double extent;  // distance from the corner point to where the curve leaves each side
    double control; // distance from the corner point to both control points along the sides
};

// Room is the most a corner may take along a side. Radius 10 with room 20 wants 12.8 and gets a
// control distance of (23.432 - 12.8) / 3 = 3.544, so the curve's midpoint lies 2.929 in from each
// side, as on a circle.
Corner cornerFor(double radius, double room) {
    if (radius <= 0 || room <= 0) {
        return {0, 0};
    }
    const double wanted = radius * kExtension;
    if (wanted <= room) {
        // A single cubic whose midpoint lies at the circular corner's midpoint: (3a + L) / 8 = depth.
        return {wanted, (8 * kCircleDepth * radius - wanted) / 3};
    }
    // Radius 10 with room 11 cannot have 12.8, so the extent drops to 10 and the control to 4.477,
    // which is the plain circular corner. With room 6 the extent is 6 and the control about 2.686.
    const double extent = std::min(radius, room);
    if (extent >= radius) {
        return {extent, (8 * kCircleDepth * radius - extent) / 3};
    }
    return {extent, extent * kCircleControl}; // no room for the smooth form: a smaller circular corner
}

} // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, const CornerRadii& radii) {
    QPainterPath path;
    if (rect.isEmpty()) {
        return path;
    }
    const double l = rect.left();
    const double t = rect.top();
    const double r = rect.right();
    const double b = rect.bottom();
    // Half the shorter side, so two corners on one side can meet but not overlap. A 100 by 20
    // rectangle has room 10, and radius 10 then gives half-circle ends.
    const double room = std::min(rect.width(), rect.height()) / 2;
    const Corner tl = cornerFor(radii.topLeft, room);
    const Corner tr = cornerFor(radii.topRight, room);
    const Corner br = cornerFor(radii.bottomRight, room);
    const Corner bl = cornerFor(radii.bottomLeft, room);

    path.moveTo(l + tl.extent, t);
    path.lineTo(r - tr.extent, t);
    // With no extent, the line before has already reached the corner point, so no curve is needed.
    if (tr.extent > 0) {
        path.cubicTo(r - tr.control, t, r, t + tr.control, r, t + tr.extent);
    }
    path.lineTo(r, b - br.extent);
    if (br.extent > 0) {
        path.cubicTo(r, b - br.control, r - br.control, b, r - br.extent, b);
    }
    path.lineTo(l + bl.extent, b);
    if (bl.extent > 0) {
        path.cubicTo(l + bl.control, b, l, b - bl.control, l, b - bl.extent);
    }
    path.lineTo(l, t + tl.extent);
    if (tl.extent > 0) {
        path.cubicTo(l, t + tl.control, l + tl.control, t, l + tl.extent, t);
    }
    path.closeSubpath();
    return path;
}

QPainterPath capsulePath(const QRectF& rect) {
    QPainterPath path;
    // Uses true circular ends, unlike the panels: a 40 by 16 rectangle gets radius 8.
    const double radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

namespace {

void paintPanelOutline(QPainter& painter, const QRectF& rect, const PanelLook& look) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(rect, look.radii), look.fill);
    if (look.borderWidth > 0 && look.border.alpha() > 0) {
        // A stroke is centred on its path, so the path moves in by half the width to keep the
        // border inside the edge. The radii shrink by the same amount to stay parallel to the
        // fill's outline: width 2 on radius 12 strokes radius 11, inset by 1.
        const double half = look.borderWidth / 2;
        const CornerRadii inner{
            std::max(0.0, look.radii.topLeft - half), std::max(0.0, look.radii.topRight - half),
            std::max(0.0, look.radii.bottomRight - half), std::max(0.0, look.radii.bottomLeft - half)};
        painter.setPen(QPen(look.border, look.borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(continuousRoundedRect(rect.adjusted(half, half, -half, -half), inner));
    }
    painter.restore();
}

} // namespace

QTransform pixelTransform(const QPainter& painter) {
    const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    // The painter's own transform applies first and the pixel ratio second, so a translation of 10
    // at ratio 2 comes out as 20 pixels.
    return painter.worldTransform() * QTransform::fromScale(ratio, ratio);
}

void paintPanel(QPainter& painter, const QRectF& rect, const PanelLook& look) {
    if (rect.isEmpty()) {
        return;
    }
    const QTransform device = pixelTransform(painter);
    const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QRectF target = device.mapRect(rect);
    const QRect pixels = target.toRect();
    // Slices are used only when they can be copied pixel for pixel: no rotation, no scaling beyond
    // the device ratio the tile was rendered at, and all edges on whole pixels. A left edge at 3.5
    // qualifies at ratio 2 (pixel 7) but not at ratio 1.
    const bool aligned =
        device.type() <= QTransform::TxScale && std::abs(device.m11() - ratio) < 1e-9 &&
        std::abs(device.m22() - ratio) < 1e-9 && std::abs(target.left() - pixels.left()) < 1e-6 &&
        std::abs(target.top() - pixels.top()) < 1e-6 && std::abs(target.width() - pixels.width()) < 1e-6 &&
        std::abs(target.height() - pixels.height()) < 1e-6;
    const double maxRadius =
        std::max({look.radii.topLeft, look.radii.topRight, look.radii.bottomRight, look.radii.bottomLeft});
    // The 1.28 must match kExtension, or the curve would run past its slice into the stretched
    // part. Radius 12 with a border of 1 at ratio 2 gives ceil(32.72) + 1 = 34, and a tile side of
    // 69.
    const int corner = static_cast<int>(std::ceil((maxRadius * 1.28 + look.borderWidth) * ratio)) + 1;
    const int side = 2 * corner + 1;
    // A panel smaller than the tile has no space for full corner slices, so it is drawn as an
    // outline.
    if (!aligned || pixels.width() < side || pixels.height() < side) {
        paintPanelOutline(painter, rect, look);
        return;
    }

    // The limit is in bytes, because each tile is inserted with a cost of four bytes per pixel; a
    // tile of side 69 costs 19044.
    static QCache<QString, QPixmap> cache(8 * 1024 * 1024);
    // The key must name everything that affects the tile's pixels. A new PanelLook field that
    // changes the drawing belongs here too, or panels would reuse a tile made for another look.
    // Panel size is left out so that different sizes can share one.
    const QString key = QStringLiteral("%1,%2,%3,%4/%5/%6/%7/%8")
                            .arg(look.radii.topLeft)
                            .arg(look.radii.topRight)
                            .arg(look.radii.bottomRight)
                            .arg(look.radii.bottomLeft)
                            .arg(look.fill.rgba(), 0, 16)
                            .arg(look.border.rgba(), 0, 16)
                            .arg(look.borderWidth)
                            .arg(ratio);
    QPixmap* slices = cache.object(key);
    if (slices == nullptr) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.scale(ratio, ratio);
            // The logical size is divided by the ratio that the painter scales by, so the drawing
            // fills exactly side by side pixels.
            paintPanelOutline(p, QRectF(0, 0, side / ratio, side / ratio), look);
        }
        slices = new QPixmap(QPixmap::fromImage(std::move(image)));
        // The cache owns the pixmap from here and may delete it to make space for later ones, so
        // the pointer must not be kept beyond this call.
        cache.insert(key, slices, side * side * 4);
        slices = cache.object(key);
    }

    painter.save();
    // Cancels the device ratio so that one unit is one pixel. It replaces the painter's transform,
    // which is already included in the pixel rectangle.
    painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    const int xs[4] = {pixels.left(), pixels.left() + corner, pixels.left() + pixels.width() - corner,
                       pixels.left() + pixels.width()};
    const int ys[4] = {pixels.top(), pixels.top() + corner, pixels.top() + pixels.height() - corner,
                       pixels.top() + pixels.height()};
    // The middle source strip is a single pixel, stretched along the edges. With corner 34 the
    // cuts are 0, 34, 35 and 69.
    const int sxs[4] = {0, corner, corner + 1, side};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // A QRect made from two points includes the second one, hence the -1. With left 10,
            // width 100 and corner 34 the columns cover 10 to 43, 44 to 75 and 76 to 109, with no
            // overlap that would paint a translucent fill twice.
            const QRect to(QPoint(xs[column], ys[row]), QPoint(xs[column + 1] - 1, ys[row + 1] - 1));
            if (to.isEmpty()) {
                continue;
            }
            if (row == 1 && column == 1) {
                painter.fillRect(to, look.fill); // the middle holds nothing but the fill
                continue;
            }
            const QRect from(QPoint(sxs[column], sxs[row]), QPoint(sxs[column + 1] - 1, sxs[row + 1] - 1));
            painter.drawPixmap(to, *slices, from);
        }
    }
    painter.restore();
}

namespace {

// The gradient across one faded end: `solid` at the edge, transparent `length` inside it.
void paintEnd(QPainter& painter, const QRectF& rect, bool start, double length, Qt::Orientation along,
              const QColor& solid) {
    const bool row = along == Qt::Horizontal;
    // Limits the fade to the strip itself: a length of 40 on a strip 30 wide fades over 30.
    const double extent = std::min(length, row ? rect.width() : rect.height());
    QRectF band = rect;
    QPointF edge;
    QPointF inside;
    if (row) {
        band.setWidth(extent);
        // Setting the width or height keeps the left or top edge in place, so the band for the far
        // end has to be moved there.
        if (!start) {
            band.moveRight(rect.right());
        }
        edge = start ? QPointF(band.left(), 0) : QPointF(band.right(), 0);
        inside = start ? QPointF(band.right(), 0) : QPointF(band.left(), 0);
    } else {
        band.setHeight(extent);
        if (!start) {
            band.moveBottom(rect.bottom());
        }
        edge = start ? QPointF(0, band.top()) : QPointF(0, band.bottom());
        inside = start ? QPointF(0, band.bottom()) : QPointF(0, band.top());
    }
    QLinearGradient gradient(edge, inside);
    QColor clear = solid;
    clear.setAlpha(0);
    gradient.setColorAt(0, solid);
    gradient.setColorAt(1, clear);
    painter.fillRect(band, gradient);
}

} // namespace

void fadeEnds(QPainter& painter, const QRectF& rect, FadedEnds ends, double length, Qt::Orientation along) {
    if (!ends.any()) {
        return;
    }
    painter.save();
    // Keeps what lies under an opaque mask: the mask is transparent at the edge and opaque inside.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    if (ends.start) {
        // This mode looks only at the source's alpha, so black serves as full opacity, not as a
        // colour. Two fades that overlap multiply: where each is half opaque, a quarter of the
        // content's opacity remains.
        paintEnd(painter, rect, true, length, along, Qt::black);
    }
    if (ends.end) {
        paintEnd(painter, rect, false, length, along, Qt::black);
    }
    painter.restore();
}

// Draws over the content without erasing it, so the device needs no alpha channel. Nothing is
// saved here because the helper leaves the painter's state unchanged.
void paintEndVeils(QPainter& painter, const QRectF& rect, FadedEnds ends, double length, Qt::Orientation along,
                   const QColor& color) {
    if (ends.start) {
        paintEnd(painter, rect, true, length, along, color);
    }
    if (ends.end) {
        paintEnd(painter, rect, false, length, along, color);
    }
}

} // namespace quillory::island
