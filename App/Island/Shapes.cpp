// SPDX-License-Identifier: GPL-3.0-or-later
#include "Shapes.h"

#include <algorithm>

namespace quillory::island {

namespace {

constexpr double kExtension = 1.28;       // how far before the corner point the curve starts, per radius
constexpr double kCircleDepth = 0.2929;   // 1 - 1/√2: where a circular corner passes at 45°, per radius
constexpr double kCircleControl = 0.4477; // control point offset (per radius) of a cubic quarter circle

struct Corner {
    double extent;  // distance from the corner point to where the curve leaves each side
    double control; // distance from the corner point to both control points along the sides
};

Corner cornerFor(double radius, double room) {
    if (radius <= 0 || room <= 0) {
        return {0, 0};
    }
    const double wanted = radius * kExtension;
    if (wanted <= room) {
        // A single cubic whose midpoint lies at the circular corner's midpoint: (3a + L) / 8 = depth.
        return {wanted, (8 * kCircleDepth * radius - wanted) / 3};
    }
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
    const double room = std::min(rect.width(), rect.height()) / 2;
    const Corner tl = cornerFor(radii.topLeft, room);
    const Corner tr = cornerFor(radii.topRight, room);
    const Corner br = cornerFor(radii.bottomRight, room);
    const Corner bl = cornerFor(radii.bottomLeft, room);

    path.moveTo(l + tl.extent, t);
    path.lineTo(r - tr.extent, t);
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
    const double radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace quillory::island
