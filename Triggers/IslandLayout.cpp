// SPDX-License-Identifier: GPL-3.0-or-later
#include "IslandLayout.h"

#include "ScreenGeometryDetector.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quillory::IslandLayout {

namespace {

// Into [low, high - length]; when it does not fit, at `low`.
double clampInto(double value, double length, double low, double high) {
    // Tested first because std::clamp needs ordered bounds: a length of 300 in the range 0 to 200
    // would give it an upper bound of -100.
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
        // Without a notch band the whole frame stands in for it, which still centres the island on
        // the screen.
        const Rect band = ScreenGeometryDetector::notchRect(screen).value_or(f);
        x = band.midX() - w / 2;
        y = f.maxY() - h; // flush with the top edge, over any top panel
        // Widened to the full frame, or the final clamp would push the island down below a top
        // panel.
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
        // Flips to the pointer's other side when the right side lacks room. With a frame ending at
        // 1000, a width of 300 and the pointer at 800, 824 + 300 passes the edge, so x becomes 800
        // - 24 - 300 = 476.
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

Rect avoiding(const Rect& frame, const std::vector<Rect>& keepClear, const Rect& bounds) {
    const auto coversAny = [&](const Rect& r) {
        // Tests against 11 rather than the full gap of 12, so a candidate placed exactly 12 away
        // is not refused over rounding. A frame already 11.5 away therefore counts as clear and
        // stays put.
        return std::any_of(keepClear.begin(), keepClear.end(),
                           [&](const Rect& area) { return r.intersects(area.grownBy(kClearAreaGap - 1)); });
    };
    if (!coversAny(frame)) {
        return frame;
    }
    const auto inside = [&](const Rect& r) {
        return r.minX() >= bounds.minX() && r.maxX() <= bounds.maxX() && r.minY() >= bounds.minY() &&
               r.maxY() <= bounds.maxY();
    };
    // Every edge of every area is a place to go to; the nearest one that clears all of them wins.
    std::optional<Rect> best;
    double bestDistance = 0;
    for (const Rect& area : keepClear) {
        const Rect clear = area.grownBy(kClearAreaGap);
        const Rect candidates[] = {
            {frame.x, clear.maxY(), frame.width, frame.height},                // above
            {frame.x, clear.minY() - frame.height, frame.width, frame.height}, // below
            {clear.minX() - frame.width, frame.y, frame.width, frame.height},  // left
            {clear.maxX(), frame.y, frame.width, frame.height},                // right
        };
        for (const Rect& candidate : candidates) {
            // A place that clears its own area may still cover another one, so each candidate is
            // tested against the whole list.
            if (!inside(candidate) || coversAny(candidate)) {
                continue;
            }
            // One of the two terms is zero, as a candidate moves along a single axis. A frame at y
            // 50 with height 100 and an area from 100 to 140 can go up to 152 (distance 102) or
            // down to -12 (distance 62); down wins unless the bounds start at 0.
            const double distance = std::abs(candidate.x - frame.x) + std::abs(candidate.y - frame.y);
            if (!best || distance < bestDistance) {
                best = candidate;
                bestDistance = distance;
            }
        }
    }
    return best.value_or(frame);
}

} // namespace quillory::IslandLayout
