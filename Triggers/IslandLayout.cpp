// SPDX-License-Identifier: GPL-3.0-or-later
#include "IslandLayout.h"

#include "ScreenGeometryDetector.h"

#include <algorithm>

namespace quillory::IslandLayout {

namespace {

// Into [low, high - length]; when it does not fit, at `low`.
double clampInto(double value, double length, double low, double high) {
    if (length > high - low) {
        return low;
    }
    return std::clamp(value, low, high - length);
}

} // namespace

Rect frame(const IslandAnchor& anchor, Size size, const ScreenSnapshot& screen, Point cursor) {
    const double w = size.width;
    const double h = size.height;
    const Rect& f = screen.frame;
    double x = 0;
    double y = 0;
    Rect bounds = screen.visibleFrame;
    switch (anchor.kind()) {
    case IslandAnchor::Kind::notch: {
        const Rect band = ScreenGeometryDetector::notchRect(screen).value_or(f);
        x = band.midX() - w / 2;
        y = f.maxY() - h; // flush with the top edge, over any top panel
        bounds = screen.visibleFrame.united(f);
        break;
    }
    case IslandAnchor::Kind::leftEdge:
        x = f.minX();
        y = cursor.y - h / 2;
        break;
    case IslandAnchor::Kind::rightEdge:
        x = f.maxX() - w;
        y = cursor.y - h / 2;
        break;
    case IslandAnchor::Kind::floating: {
        const Point q = anchor.point();
        x = q.x + kFloatingOffset;
        if (x + w > f.maxX()) {
            x = q.x - kFloatingOffset - w;
        }
        y = q.y - h / 2;
        break;
    }
    }
    return {clampInto(x, w, bounds.minX(), bounds.maxX()), clampInto(y, h, bounds.minY(), bounds.maxY()), w,
            h};
}

} // namespace quillory::IslandLayout
