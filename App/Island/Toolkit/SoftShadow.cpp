// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/SoftShadow.h"

#include "Toolkit/Blur.h"

#include <QCache>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>

namespace quillory::island {

namespace {

// Turns a shape into a blurred, tinted pixmap and draws it as a shadow or glow. paint converts its
// request from logical to device pixels and looks it up through raster, which blurs only on a
// cache miss and counts each such render. Position, vertical offset and alpha are left out of the
// key that paint builds and applied while drawing, so shadows that differ only in these share one
// raster. Callers of raster can instead bake an offset, a translucent colour or a cleared interior
// into the picture.
int& renderCounter() {
    static int count = 0;
    return count;
}

QPainterPath outline(const SoftShadow::Shape& shape, QPointF topLeft) {
    const QRectF body(topLeft, shape.size);
    if (!shape.ellipse) {
        return continuousRoundedRect(body, shape.corners);
    }
    QPainterPath path;
    path.addEllipse(body);
    return path;
}

} // namespace

// Equality already compares every field of Raster. A field added there belongs here too, though
// leaving it out would only cost collisions.
size_t qHash(const SoftShadow::Raster& raster, size_t seed) {
    const SoftShadow::Shape& shape = raster.shape;
    return qHashMulti(seed, shape.size.width(), shape.size.height(), shape.corners.topLeft,
                      shape.corners.topRight, shape.corners.bottomRight, shape.corners.bottomLeft,
                      shape.ellipse, raster.margin, raster.sigma, raster.offsetY, raster.hollow,
                      raster.color);
}

double SoftShadow::reach(double radius) {
    // A radius of 5 gives 7.5, rounded up to 8; a negative radius counts as 0.
    return std::ceil(1.5 * std::max(0.0, radius));
}

const QPixmap& SoftShadow::raster(const Raster& raster) {
    // The cost of an entry is its size in bytes at four per pixel, so the limit is 32 MiB: about
    // eight rasters of 1000 × 1000. Beyond that the least recently used ones are dropped.
    static QCache<Raster, QPixmap> cache(32 * 1024 * 1024);
    if (const QPixmap* hit = cache.object(raster)) {
        return *hit;
    }
    ++renderCounter();
    const QSize device(static_cast<int>(std::ceil(raster.shape.size.width() + 2 * raster.margin)),
                       static_cast<int>(std::ceil(raster.shape.size.height() + 2 * raster.margin)));
    const QPointF corner(raster.margin, raster.margin);
    QImage alpha(device, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        // The block ends this painter before blurAlpha works on the image.
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(outline(raster.shape, corner + QPointF(0, raster.offsetY)), Qt::black);
    }
    blurAlpha(alpha, raster.sigma);
    QImage tinted(device, QImage::Format_ARGB32_Premultiplied);
    tinted.fill(QColor::fromRgba(raster.color));
    {
        QPainter painter(&tinted);
        // Keeps the flat colour only in proportion to the mask's alpha, which turns the blurred
        // mask into a tinted shadow.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, alpha);
        if (raster.hollow) {
            // A translucent shape over its own shadow would look darkened.
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            // Uses the corner without offsetY: the hole belongs where the shape stands, while the
            // shadow was drawn shifted.
            painter.fillPath(outline(raster.shape, corner), Qt::black);
        }
    }
    cache.insert(raster, new QPixmap(QPixmap::fromImage(tinted)), device.width() * device.height() * 4);
    return *cache.object(raster);
}

int SoftShadow::renderCount() {
    return renderCounter();
}

void SoftShadow::paint(QPainter& painter, const Shape& shape, QPointF centre, double radius,
                       const QColor& color, double offsetY) {
    if (color.alpha() == 0 || shape.size.isEmpty()) {
        return;
    }
    // Blurred at the device's pixel ratio, not the painter's scale: a shape that grows on hover or in a demo
    // reuses one raster, which the painter scales.
    const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const double reachOf = reach(radius);
    const Shape device{shape.size * ratio,
                       {shape.corners.topLeft * ratio, shape.corners.topRight * ratio,
                        shape.corners.bottomRight * ratio, shape.corners.bottomLeft * ratio},
                       shape.ellipse};
    // Opaque: the colour's alpha is the painter's opacity, so a glow that fades in shares one raster.
    const QPixmap& pixmap = SoftShadow::raster({device, reachOf * ratio, radius / 2 * ratio, 0, false,
                                                qRgb(color.red(), color.green(), color.blue())});
    // Drawn 1:1 at the raster's own size (its pixel size was rounded up), the shape's corner at `reach`.
    const QSizeF logical(pixmap.width() / ratio, pixmap.height() / ratio);
    // For a circle of 40 with radius 8, reach is 12. At ratio 2 the raster is 128 pixels wide, or
    // 64 logical, and starts 32 to the left of the centre.
    const QPointF topLeft(centre.x() - shape.size.width() / 2 - reachOf,
                          centre.y() - shape.size.height() / 2 - reachOf + offsetY);
    painter.save();
    painter.setOpacity(painter.opacity() * color.alphaF());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF(topLeft, logical), pixmap, QRectF(pixmap.rect()));
    painter.restore();
}

} // namespace quillory::island
