// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoftShadow.h"

#include "Shapes.h"

#include <QCache>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace quillory::shell {
namespace {

// One box blur pass of `radius` pixels along rows (horizontal) or columns, clear beyond the edges.
void boxPass(QImage& alpha, int radius, bool horizontal) {
    const int width = alpha.width();
    const int height = alpha.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    // The results overwrite the line in place, so the sums read from this copy; otherwise pixels
    // already blurred would be counted again.
    std::vector<int> source(static_cast<std::size_t>(length));
    const int window = 2 * radius + 1;
    for (int line = 0; line < lines; ++line) {
        const auto at = [&](int i) -> uchar& {
            return horizontal ? alpha.scanLine(line)[i] : alpha.scanLine(i)[line];
        };
        for (int i = 0; i < length; ++i) {
            source[static_cast<std::size_t>(i)] = at(i);
        }
        int sum = 0;
        for (int i = -radius; i <= radius; ++i) {
            sum += i >= 0 && i < length ? source[static_cast<std::size_t>(i)] : 0;
        }
        for (int i = 0; i < length; ++i) {
            at(i) = static_cast<uchar>(sum / window);
            const int leaving = i - radius;
            const int entering = i + radius + 1;
            sum -= leaving >= 0 ? source[static_cast<std::size_t>(leaving)] : 0;
            sum += entering < length ? source[static_cast<std::size_t>(entering)] : 0;
        }
    }
}

// Everything the cached image depends on, in device pixels. Position and `offsetY` are left out,
// so a shadow that only moves finds its image again.
struct ShadowKey {
    int width, height, corner, blur;
    QRgb color;
    bool operator==(const ShadowKey&) const = default;
};

size_t qHash(const ShadowKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.width, key.height, key.corner, key.blur, key.color);
}

} // namespace

void paintSoftShadow(QPainter& painter, const QRectF& shape, double cornerRadius, double radius,
                     double offsetY, const QColor& color) {
    if (shape.isEmpty() || color.alpha() == 0) {
        return;
    }
    // Device pixels per logical unit: a pixel ratio of 2 under a painter scaled by 1.5 gives 3.
    // The determinant's root ignores rotation.
    const double ratio =
        std::max(1.0, painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0) *
        std::sqrt(std::abs(painter.transform().determinant()));
    // Three box passes of this radius approximate a Gaussian of sigma = radius / 2.
    const int blur = std::max(1, static_cast<int>(std::lround(radius / 2 * ratio)));
    // Each pass spreads the shape by `blur` pixels, so three need this much room or the shadow
    // would be cut off. Radius 10 at ratio 2 gives blur 10 and margin 30.
    const int margin = 3 * blur;
    const ShadowKey key{static_cast<int>(std::lround(shape.width() * ratio)),
                        static_cast<int>(std::lround(shape.height() * ratio)),
                        static_cast<int>(std::lround(cornerRadius * ratio)), blur, color.rgba()};
    // Shared by all calls without a lock, so they must come from one thread. Each image costs 1,
    // which limits the cache to 64 images.
    static QCache<ShadowKey, QImage> cache(64);
    QImage* shadow = cache.object(key);
    if (shadow == nullptr) {
        QImage mask(key.width + 2 * margin, key.height + 2 * margin, QImage::Format_Alpha8);
        mask.fill(0);
        {
            // The scope ends this painter before boxPass writes to the mask's pixels directly.
            QPainter shapePainter(&mask);
            shapePainter.setRenderHint(QPainter::Antialiasing);
            shapePainter.fillPath(
                island::continuousRoundedRect(QRectF(margin, margin, key.width, key.height), key.corner),
                Qt::black);
        }
        for (int pass = 0; pass < 3; ++pass) {
            boxPass(mask, blur, true);
            boxPass(mask, blur, false);
        }
        shadow = new QImage(mask.size(), QImage::Format_ARGB32_Premultiplied);
        shadow->fill(color);
        QPainter tint(shadow);
        // Keeps the colour only as far as the mask is opaque, so the colour's own alpha and the
        // blur multiply.
        tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        tint.drawImage(0, 0, mask);
        tint.end();
        // The cache owns the image from here on; the pointer is used only until the end of this
        // call, before another insert could evict it.
        cache.insert(key, shadow);
    }
    // Back to logical units: a margin of 30 at ratio 2 reaches 15 units beyond the shape on each
    // side.
    const QRectF target(shape.left() - margin / ratio, shape.top() + offsetY - margin / ratio,
                        shadow->width() / ratio, shadow->height() / ratio);
    painter.drawImage(target, *shadow);
}

} // namespace quillory::shell
