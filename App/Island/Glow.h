// SPDX-License-Identifier: GPL-3.0-or-later
// Soft coloured shadows of small shapes (a bubble's glow, the shadow under a shelf picture). The blurred
// shape is rendered once per shape, size, blur, colour and pixel ratio and reused as a picture, so a hover
// animation that fades a glow in costs a blit per frame.
#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>

class QPainter;

namespace quillory::island {

// A shape to blur: a circle filling `size`, or a continuous-corner rectangle of `cornerRadius`.
struct GlowShape {
    QSizeF size;
    double cornerRadius = -1; // negative: a circle (ellipse) filling the size

    [[nodiscard]] static GlowShape circle(double diameter) { return {QSizeF(diameter, diameter), -1}; }
    [[nodiscard]] static GlowShape roundedRect(QSizeF size, double radius) { return {size, radius}; }
};

// How far a glow of `radius` reaches beyond its shape (three standard deviations, sigma = radius / 2).
[[nodiscard]] double glowReach(double radius);

// Paints the shadow of `shape` centred at `centre`, blurred by `radius` logical
// pixels, in `color` (its alpha and the painter's opacity apply). Follows the painter's transform.
void paintGlow(QPainter& painter, const GlowShape& shape, QPointF centre, double radius, const QColor& color);

} // namespace quillory::island
