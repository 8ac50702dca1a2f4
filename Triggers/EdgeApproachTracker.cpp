// SPDX-License-Identifier: GPL-3.0-or-later
#include "EdgeApproachTracker.h"

#include <algorithm>

namespace quillory {

// Finds the edge zone whose inner band holds the pointer, and turns that stateless answer into a
// single firing per entry. zone() returns the first match in list order; update() calls it on
// every sample and keeps only armed_ between calls.
std::optional<Hotzone> EdgeApproachTracker::zone(Point p, const std::vector<Hotzone>& zones,
                                                 const std::vector<Rect>& screenFrames) const {
    for (const auto& candidate : zones) {
        const Rect& r = candidate.rect;
        if (p.y < r.minY() || p.y > r.maxY() || candidate.kind == HotzoneKind::notch) {
            continue;
        }
        Point probe{};
        if (candidate.kind == HotzoneKind::leftEdge) {
            // With minX 0 and a distance of 32, x from 0 up to but not including 32 is in the
            // band; the right edge mirrors this.
            if (!(p.x >= r.minX() && p.x < r.minX() + distance_)) {
                continue;
            }
            probe = {r.minX() - 1, p.y};
        } else {
            if (!(p.x > r.maxX() - distance_ && p.x <= r.maxX())) {
                continue;
            }
            probe = {r.maxX() + 1, p.y};
        }
        // The probe lies one pixel beyond the edge at the pointer's height, so an edge only partly
        // shared with another screen still counts along its free part.
        if (std::any_of(screenFrames.begin(), screenFrames.end(),
                        [&](const Rect& f) { return f.contains(probe); })) {
            continue;
        }
        return candidate;
    }
    return std::nullopt;
}

std::optional<Hotzone> EdgeApproachTracker::update(Point p, const std::vector<Hotzone>& zones,
                                                   const std::vector<Rect>& screenFrames) {
    const auto found = zone(p, zones, screenFrames);
    if (!found) {
        armed_ = true;
        return std::nullopt;
    }
    // armed_ starts false, so a drag that begins inside a band must leave it before it can fire.
    if (armed_) {
        armed_ = false;
        return found;
    }
    return std::nullopt;
}

} // namespace quillory
