// SPDX-License-Identifier: GPL-3.0-or-later
#include "Glow.h"

#include "Blur.h"
#include "Shapes.h"

#include <QCache>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace quillory::island {

// Paints blurred, tinted silhouettes of shapes and keeps the finished pictures for reuse.
// paintGlow takes a picture from glowRaster, which finds it in a static cache or builds it: the
// shape is drawn into an alpha mask, the mask is blurred, then filled with the colour. Both call
// glowReach, so the margin inside the picture and the offset at which it is painted agree. A
// radius of 10 gives a margin of 15; a negative one gives 0.
double glowReach(double radius) {
    return std::ceil(1.5 * std::max(0.0, radius));
}

namespace {

// The blurred shape in `color` (opaque), with glowReach() of room on every side.
const QPixmap& glowRaster(const GlowShape& shape, double radius, const QColor& color, double ratio) {
    // The limit is in bytes, since each picture is inserted at a cost of four bytes per pixel.
    static QCache<QString, QPixmap> cache(8 * 1024 * 1024);
    // rgb() leaves the colour's alpha out of the key, so every step of a fade finds the same
    // picture.
    const QString key = QStringLiteral("%1x%2/%3/%4/%5/%6")
                            .arg(shape.size.width())
                            .arg(shape.size.height())
                            .arg(shape.cornerRadius)
                            .arg(radius)
                            .arg(color.rgb())
                            .arg(ratio);
    if (const QPixmap* hit = cache.object(key)) {
        return *hit;
    }
    const double reach = glowReach(radius);
    const QSizeF logical(shape.size.width() + 2 * reach, shape.size.height() + 2 * reach);
    // Rounded up so that no edge is cut: a 20-wide shape with radius 10 is 50 wide with its
    // margins, which at ratio 1.25 makes 62.5, so 63 pixels.
    const QSize device(static_cast<int>(std::ceil(logical.width() * ratio)),
                       static_cast<int>(std::ceil(logical.height() * ratio)));
    QImage alpha(device, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        // The inner scope ends this painter before the blur works on the image's pixels.
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio, ratio);
        const QRectF body(reach, reach, shape.size.width(), shape.size.height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        if (shape.cornerRadius < 0) {
            painter.drawEllipse(body);
        } else {
            painter.drawPath(continuousRoundedRect(body, shape.cornerRadius));
        }
    }
    // The mask is in device pixels, so the blur scales with the ratio: radius 10 at ratio 2 passes
    // 10.
    blurAlpha(alpha, radius / 2 * ratio);
    QImage tinted(device, QImage::Format_ARGB32_Premultiplied);
    tinted.fill(QColor(color.red(), color.green(), color.blue()));
    {
        QPainter painter(&tinted);
        // DestinationIn keeps the fill only as far as the mask is opaque, which turns the flat
        // colour into the glow.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, alpha);
    }
    auto* pixmap = new QPixmap(QPixmap::fromImage(tinted));
    pixmap->setDevicePixelRatio(ratio);
    cache.insert(key, pixmap, device.width() * device.height() * 4);
    return *cache.object(key);
}

} // namespace

void paintGlow(QPainter& painter, const GlowShape& shape, QPointF centre, double radius,
               const QColor& color) {
    if (color.alpha() == 0 || shape.size.isEmpty()) {
        return;
    }
    const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap& raster = glowRaster(shape, radius, color, ratio);
    const double reach = glowReach(radius);
    // Drawn 1:1 at the raster's own size (its pixel size was rounded up), the shape's corner at `reach`.
    const QSizeF logical(raster.width() / ratio, raster.height() / ratio);
    const QPointF topLeft(centre.x() - shape.size.width() / 2 - reach,
                          centre.y() - shape.size.height() / 2 - reach);
    painter.save();
    // The colour's alpha comes in here because the picture was made opaque.
    painter.setOpacity(painter.opacity() * color.alphaF());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF(topLeft, logical), raster, QRectF(raster.rect()));
    painter.restore();
}

} // namespace quillory::island
