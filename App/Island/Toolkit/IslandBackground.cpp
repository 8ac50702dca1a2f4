// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/IslandBackground.h"

#include "Toolkit/CompositorWatch.h"

#include "Toolkit/Shapes.h"
#include "Toolkit/SoftShadow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace quillory::island {

namespace {

// Paints the panel's shape and, when asked, a soft shadow around it. The corner radii chosen here
// feed the fill, the window mask and the shadow alike, which keeps the three outlines in
// agreement. The shadow path measures the look in device pixels, picks a raster size per axis,
// fetches that raster and draws it in up to nine pieces. The widget only holds three settings and
// repaints when one changes; the static painting functions work without an instance.
CornerRadii cornersOf(const IslandStyle& style) {
    if (style.isNotch()) {
        return {0, 0, background::kNotchBottomRadius, background::kNotchBottomRadius};
    }
    return CornerRadii::all(background::kPanelRadius);
}

struct ShadowGeometry {
    int margin = 0; // room outside the shape, device pixels
    int blur = 0;   // blur radius, device pixels
    int offset = 0; // downward offset, device pixels
    int corner = 0; // slice size that holds a whole corner of the shadow, device pixels
};

// Rounds each length up to whole device pixels so that slices are cut between pixels. For the 22
// px corners at ratio 1 this gives margin 28, blur 18, offset 6 and corner 28 + 29 + 18 + 6 = 81.
ShadowGeometry shadowGeometry(const IslandStyle& style, double ratio) {
    const CornerRadii radii = cornersOf(style);
    const double maxRadius = std::max({radii.topLeft, radii.topRight, radii.bottomLeft, radii.bottomRight});
    ShadowGeometry g;
    g.margin = static_cast<int>(std::ceil(background::kShadowMargin * ratio));
    g.blur = static_cast<int>(std::ceil(background::kShadowBlurRadius * ratio));
    g.offset = static_cast<int>(std::ceil(background::kShadowOffsetY * ratio));
    // Past this distance from the outer edge the shadow no longer depends on the corner's curve, so the row
    // and column just beyond it stretch to any length.
    g.corner = g.margin + static_cast<int>(std::ceil(maxRadius * 1.3 * ratio)) + g.blur + g.offset;
    return g;
}

// The shadow of a shape that fills `width` × `height` device pixels less the margins. Callers ask for at most
// 2 × corner + 1 in each direction, so large panels share one small raster.
const QPixmap& shadowRaster(const IslandStyle& style, double ratio, int width, int height) {
    const ShadowGeometry g = shadowGeometry(style, ratio);
    const CornerRadii radii = cornersOf(style);
    const SoftShadow::Shape shape{
        QSizeF(std::max(0, width - 2 * g.margin), std::max(0, height - 2 * g.margin)),
        {radii.topLeft * ratio, radii.topRight * ratio, radii.bottomRight * ratio, radii.bottomLeft * ratio},
        false};
    const QColor color = withOpacity(toQColor(colors::kBlack), background::kShadowOpacity);
    // The blur goes in as half its radius: 18 device pixels are passed as 9.
    return SoftShadow::raster({shape, static_cast<double>(g.margin), g.blur / 2.0,
                               static_cast<double>(g.offset), true, color.rgba()});
}

// Slice boundaries along one axis: source {0, a, b, size} maps to target {0, a, length - (size - b), length}.
struct Slices {
    int size;
    int a;
    int b;
};

// Picks the raster length for one axis. With corner 81 the limit is 163: a length of 656 uses 163
// pixels cut at 81 and 82, so a single middle pixel stretches over the 494 between the ends. A
// length of 100 is cut at 50 and 50, which leaves the middle slice empty.
Slices slicesFor(int length, int corner) {
    const int full = 2 * corner + 1;
    if (length <= full) {
        return {length, length / 2, length / 2}; // drawn 1:1, nothing stretches
    }
    return {full, corner, corner + 1};
}

} // namespace

IslandBackground::IslandBackground(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    // The palette is looked up during painting, so a scheme change needs nothing but a repaint.
    // Passing this as context ends the connection with the widget.
    connect(&IslandTheme::instance(), &IslandTheme::schemeChanged, this, [this] { update(); });
}

void IslandBackground::setStyle(const IslandStyle& style) {
    if (style == style_) {
        return;
    }
    style_ = style;
    update();
}

void IslandBackground::setTranslucent(bool translucent) {
    if (translucent == translucent_) {
        return;
    }
    translucent_ = translucent;
    update();
}

// Also moves the shape, since shapeRect() depends on this flag: a 656 px wide widget shows a 600
// px shape with the shadow on and fills its whole width with it off. The widget's own size is left
// to the caller.
void IslandBackground::setShadow(bool shadow) {
    if (shadow == shadow_) {
        return;
    }
    shadow_ = shadow;
    update();
}

QMargins IslandBackground::shadowMargins() {
    const int m = static_cast<int>(background::kShadowMargin);
    return {m, m, m, m};
}

QRectF IslandBackground::shapeRect() const {
    return shadow_ ? QRectF(rect().marginsRemoved(shadowMargins())) : QRectF(rect());
}

QPainterPath IslandBackground::shape(const IslandStyle& style, const QRectF& rect) {
    return continuousRoundedRect(rect, cornersOf(style));
}

void IslandBackground::paintBackground(QPainter& painter, const IslandStyle& style, const QRectF& rect,
                                       const IslandPalette& palette, bool translucent) {
    // The notch look ignores both the palette and the translucency: it is filled with opaque black
    // and gets no border.
    if (style.isNotch()) {
        paintPanel(painter, rect, {cornersOf(style), toQColor(colors::kBlack), Qt::transparent, 0});
        return;
    }
    paintPanel(painter, rect,
               {cornersOf(style), palette.materialFill(translucent),
                palette.primaryAt(background::kInnerStrokeOpacity), background::kInnerStrokeWidth});
}

void IslandBackground::paintShadow(QPainter& painter, const IslandStyle& style, const QRectF& rect) {
    const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const ShadowGeometry g = shadowGeometry(style, ratio);
    // Converts the rounded device margin back to logical units, because the painter's coordinates
    // are logical while the raster is measured in device pixels.
    const double m = g.margin / ratio;
    const QRectF outer = rect.adjusted(-m, -m, m, m);
    const int width = static_cast<int>(std::lround(outer.width() * ratio));
    const int height = static_cast<int>(std::lround(outer.height() * ratio));
    // A shape without width or height casts no shadow: at ratio 1 a zero-wide shape gives 56,
    // which is exactly the two margins.
    if (width <= 2 * g.margin || height <= 2 * g.margin) {
        return;
    }
    const Slices h = slicesFor(width, g.corner);
    const Slices v = slicesFor(height, g.corner);
    const QPixmap& raster = shadowRaster(style, ratio, h.size, v.size);
    // Target edges are logical and source edges are raster pixels. The end slices keep their
    // raster size divided by the ratio, so corners are not distorted and just the middle absorbs
    // the panel's length.
    const double xs[4] = {outer.left(), outer.left() + h.a / ratio, outer.right() - (h.size - h.b) / ratio,
                          outer.right()};
    const double ys[4] = {outer.top(), outer.top() + v.a / ratio, outer.bottom() - (v.size - v.b) / ratio,
                          outer.bottom()};
    const int sxs[4] = {0, h.a, h.b, h.size};
    const int sys[4] = {0, v.a, v.b, v.size};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Skips the empty middle slices of an axis drawn 1:1, which have no source pixels to
            // draw from.
            if (sxs[column + 1] == sxs[column] || sys[row + 1] == sys[row]) {
                continue;
            }
            const QRectF target(QPointF(xs[column], ys[row]), QPointF(xs[column + 1], ys[row + 1]));
            const QRectF source(QPointF(sxs[column], sys[row]), QPointF(sxs[column + 1], sys[row + 1]));
            painter.drawPixmap(target, raster, source);
        }
    }
}

QRegion IslandBackground::maskRegion(const IslandStyle& style, const QRect& rect) {
    // Curves are flattened and points rounded to whole pixels, so the mask's edge is hard: a pixel
    // is either inside the window or outside it.
    return QRegion(shape(style, QRectF(rect)).toFillPolygon().toPolygon());
}

void IslandBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF area = shapeRect();
    // Both flags are required. With the shadow on but the material opaque, the shape stays inset
    // and nothing is painted in the margins. The shadow goes first so that the panel's fill and
    // border lie on top of it.
    if (shadow_ && translucent_) {
        paintShadow(painter, style_, area);
    }
    paintBackground(painter, style_, area, IslandTheme::instance().palette(style_.isNotch()), translucent_);
}

bool compositorRunning() {
    return CompositorWatch::instance().isRunning();
}

} // namespace quillory::island
