// SPDX-License-Identifier: GPL-3.0-or-later
// Shapes shared by the island's painters: rectangles with continuous ("smooth") corners, whose curvature
// eases in from the straight edge instead of jumping to a circle's, and the capsule.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QTransform>

class QPainter;

namespace quillory::island {

struct CornerRadii {
    double topLeft = 0;
    double topRight = 0;
    double bottomRight = 0;
    double bottomLeft = 0;

    [[nodiscard]] static constexpr CornerRadii all(double radius) { return {radius, radius, radius, radius}; }
    friend constexpr bool operator==(const CornerRadii&, const CornerRadii&) = default;
};

// A rectangle whose corners are continuous curves of the given radii. Each corner starts 1.28 × its radius
// from the corner point and passes where a circular corner of that radius would at 45°; where a side is too
// short for that, the corner shrinks to fit (a short side ends up a half-circle, as in a capsule).
[[nodiscard]] QPainterPath continuousRoundedRect(const QRectF& rect, const CornerRadii& radii);
[[nodiscard]] inline QPainterPath continuousRoundedRect(const QRectF& rect, double radius) {
    return continuousRoundedRect(rect, CornerRadii::all(radius));
}

// The painter's logical-to-pixel transform without the offset Qt adds when it paints a child widget (or a
// widget rendered at an offset) into a shared surface. Code that snaps to pixels draws in this space after
// setWorldTransform(scale 1 / ratio): the offset is applied once more by the painter, so it must not be in
// here. (QPainter::deviceTransform() includes it and would shift such drawing by the widget's position.)
[[nodiscard]] QTransform pixelTransform(const QPainter& painter);

// A capsule (fully rounded ends along the longer side).
[[nodiscard]] QPainterPath capsulePath(const QRectF& rect);

// A filled continuous-corner rectangle with an optional border inside its edge, as the island's panels, cards
// and previews are drawn every frame. The corners are rendered once per look and pixel ratio and the panel is
// assembled from them (nine slices, the middle a plain fill), which costs a fraction of filling and stroking
// the antialiased outline each time. Under a rotating or fractional transform it falls back to the outline.
struct PanelLook {
    CornerRadii radii;
    QColor fill;
    QColor border;          // Qt::transparent for none
    double borderWidth = 0; // drawn inside the edge
};
void paintPanel(QPainter& painter, const QRectF& rect, const PanelLook& look);

// Which ends of a scrolling strip have more content beyond them: those ends fade out instead of cutting an
// item in two.
struct FadedEnds {
    bool start = false; // left, or top for a column
    bool end = false;   // right, or bottom
    [[nodiscard]] bool any() const { return start || end; }
};
// Fades what was painted in `rect` to transparent over `length` at the faded ends (the painter's device must
// have an alpha channel: an offscreen layer).
void fadeEnds(QPainter& painter, const QRectF& rect, FadedEnds ends, double length, Qt::Orientation along);
// Paints `color` over `rect`'s faded ends, from transparent inside to solid at the edge: the strip's items
// seem to fade into a background of that colour.
void paintEndVeils(QPainter& painter, const QRectF& rect, FadedEnds ends, double length, Qt::Orientation along,
                   const QColor& color);

} // namespace quillory::island
