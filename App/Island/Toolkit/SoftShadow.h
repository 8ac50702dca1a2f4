// SPDX-License-Identifier: GPL-3.0-or-later
// Soft shadows and glows: a shape blurred once into a small raster and reused, so an animation that moves,
// scales or fades a shadow costs a blit per frame. Every shadow of the application goes through here: a
// bubble's glow, the shadows under the shelf's pictures and the shell's pictures, and the island panel's
// shadow (which cuts its raster into nine slices). One cache holds the rasters of all of them, keyed by the
// shape, the blur, the colour and the pixel ratio.
#pragma once

#include "Toolkit/Shapes.h"

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QSizeF>

class QPainter;

namespace quillory::island {

class SoftShadow final {
public:
    // A shape to blur: a continuous-corner rectangle of `corners`, or an ellipse filling `size`.
    struct Shape {
        QSizeF size;
        CornerRadii corners;
        bool ellipse = false;

        [[nodiscard]] static Shape circle(double diameter) { return {QSizeF(diameter, diameter), {}, true}; }
        [[nodiscard]] static Shape roundedRect(QSizeF size, double radius) {
            return {size, CornerRadii::all(radius), false};
        }
        friend bool operator==(const Shape&, const Shape&) = default;
    };

    // One raster, all in device pixels. The raster is ceil(shape + 2 × margin) on each side with the shape's
    // corner at (margin, margin); what lies beyond the margin is cut off.
    struct Raster {
        Shape shape;
        double margin = 0;
        double sigma = 0;    // the blur's standard deviation
        double offsetY = 0;  // the shadow lies this far below the shape
        bool hollow = false; // the shape's own area (where it stands, not the shadow's) is left clear
        QRgb color = 0;      // premultiplied by its alpha into the raster; glows pass an opaque colour
        friend bool operator==(const Raster&, const Raster&) = default;
        friend size_t qHash(const Raster& raster, size_t seed);
    };

    // How far a shadow blurred by `radius` reaches beyond its shape (three standard deviations, sigma =
    // radius / 2).
    [[nodiscard]] static double reach(double radius);

    // Paints the shadow of `shape` centred at `centre`, blurred by `radius` logical pixels and moved down by
    // `offsetY`, in `color` (its alpha and the painter's opacity apply). Follows the painter's transform: a
    // scaled or turned shape reuses its unscaled raster.
    static void paint(QPainter& painter, const Shape& shape, QPointF centre, double radius,
                      const QColor& color, double offsetY = 0);

    // The blurred raster of `raster`, made on first use and kept.
    [[nodiscard]] static const QPixmap& raster(const Raster& raster);
    // Number of rasters blurred so far.
    [[nodiscard]] static int renderCount();
};

} // namespace quillory::island
