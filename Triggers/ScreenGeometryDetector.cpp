// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenGeometryDetector.h"

#include <algorithm>

namespace quillory::ScreenGeometryDetector {

// Turns screen snapshots into trigger zones, hint bars and screen lookups by plain arithmetic in
// y-up coordinates. addVirtualNotches() writes an inset and two side areas into each snapshot;
// notchRect() reads the band back as the gap between those areas, and hotzones() builds the notch
// zone from it, so virtual notches have to be added before zones are computed. Edge zones depend
// only on the frame and the visible frame. The point lookups measure distances to rectangles.
std::optional<Rect> notchRect(const ScreenSnapshot& screen) {
    if (!(screen.safeAreaTop > 0) || !screen.auxiliaryTopLeftArea || !screen.auxiliaryTopRightArea) {
        return std::nullopt;
    }
    // Areas may come relative to the screen rather than global; their centre tells which.
    const Rect around = screen.frame.grownBy(1);
    const auto global = [&](Rect area) {
        // For a screen starting at x 1920, an area from 0 to 860 has its centre at 430, outside
        // the frame, so it is shifted to start at 1920. An area that is already global keeps its
        // place.
        if (!around.contains({area.midX(), area.midY()})) {
            area.x += screen.frame.x;
            area.y += screen.frame.y;
        }
        return area;
    };
    const Rect left = global(*screen.auxiliaryTopLeftArea);
    const Rect right = global(*screen.auxiliaryTopRightArea);
    const double gap = right.minX() - left.maxX();
    // Side areas that touch or overlap leave no band between them.
    if (!(gap > 0)) {
        return std::nullopt;
    }
    return Rect{left.maxX(), screen.frame.maxY() - screen.safeAreaTop, gap, screen.safeAreaTop};
}

void addVirtualNotches(std::vector<ScreenSnapshot>& screens) {
    for (auto& screen : screens) {
        const Rect& f = screen.frame;
        const double bandLeft = f.midX() - kVirtualNotchWidth / 2;
        const double bandRight = f.midX() + kVirtualNotchWidth / 2;
        // The strip just above the band: a screen there means the pointer slides on instead of stopping.
        const Rect above{bandLeft, f.maxY(), kVirtualNotchWidth, 1};
        const bool covered = std::any_of(screens.begin(), screens.end(), [&](const ScreenSnapshot& other) {
            // Reads only the frames of the other screens, which this loop never changes, so the
            // result does not depend on the order of the screens.
            return &other != &screen && other.frame.intersects(above);
        });
        const double height = covered ? kSharedEdgeNotchHeight : kVirtualNotchHeight;
        const double top = f.maxY() - height;
        screen.safeAreaTop = height;
        // The side areas end where the band begins, so notchRect() finds exactly the band again:
        // on a frame from 0 to 1920 they meet it at 860 and 1060, a gap of 200.
        screen.auxiliaryTopLeftArea = Rect{f.minX(), top, bandLeft - f.minX(), height};
        screen.auxiliaryTopRightArea = Rect{bandRight, top, f.maxX() - bandRight, height};
    }
}

std::vector<Hotzone> hotzones(const ScreenSnapshot& screen, const TriggerZones& zones) {
    std::vector<Hotzone> result;
    if (zones.notch) {
        if (const auto notch = notchRect(screen)) {
            Rect rect = *notch;
            rect.x -= kNotchHorizontalSlop;
            rect.width += 2 * kNotchHorizontalSlop;
            result.push_back({HotzoneKind::notch, screen.id, rect});
        }
    }
    const Rect& frame = screen.frame;
    const Rect& visible = screen.visibleFrame;
    // Leaves 8 free at the top and at the bottom; a visible frame less than 16 high gives height 0
    // instead of a negative one.
    const double height = std::max(visible.height - 16, 0.0);
    const double bottom = visible.minY() + 8;
    // A visible frame within half a point of the frame's side means nothing (a dock) sits on that side.
    if (zones.leftEdge && !(visible.minX() > frame.minX() + 0.5)) {
        result.push_back({HotzoneKind::leftEdge, screen.id, {frame.minX(), bottom, kEdgeThickness, height}});
    }
    if (zones.rightEdge && !(frame.maxX() - 0.5 > visible.maxX())) {
        result.push_back({HotzoneKind::rightEdge,
                          screen.id,
                          {frame.maxX() - kEdgeThickness, bottom, kEdgeThickness, height}});
    }
    return result;
}

std::optional<ScreenSnapshot> screenContaining(Point p, const std::vector<ScreenSnapshot>& screens) {
    for (const auto& screen : screens) {
        if (screen.frame.contains(p)) {
            return screen;
        }
    }
    // Reached when the point lies outside all frames, for example in a gap beside a shorter
    // screen.
    const ScreenSnapshot* best = nullptr;
    double bestDistance = 0;
    for (const auto& screen : screens) {
        const double distance = screen.frame.distanceTo(p);
        if (best == nullptr || distance < bestDistance) {
            best = &screen;
            bestDistance = distance;
        }
    }
    return best ? std::optional(*best) : std::nullopt;
}

std::optional<Hotzone> nearestHotzone(Point p, const std::vector<Hotzone>& zones) {
    const Hotzone* best = nullptr;
    double bestDistance = 0;
    for (const auto& zone : zones) {
        const double distance = zone.rect.distanceTo(p);
        if (best == nullptr || distance < bestDistance) {
            best = &zone;
            bestDistance = distance;
        }
    }
    return best ? std::optional(*best) : std::nullopt;
}

Rect hintRect(const Hotzone& zone, double length, double thickness, std::optional<double> cursorY) {
    const Rect& r = zone.rect;
    if (zone.kind == HotzoneKind::notch) {
        return {r.midX() - length, r.minY() - thickness, 2 * length, thickness};
    }
    double y = cursorY.value_or(r.midY()) - length / 2;
    // A zone shorter than the bar would give std::clamp reversed bounds, so the bar then starts at
    // the zone's bottom. Otherwise, in a zone from 8 to 1072, a bar of length 120 for a pointer at
    // 20 is wanted at -40 and moves to 8.
    y = r.height < length ? r.minY() : std::clamp(y, r.minY(), r.maxY() - length);
    // Keeps the bar flush with the outer side of the zone, so one thicker than the zone grows
    // towards the screen's middle.
    const double x = zone.kind == HotzoneKind::leftEdge ? r.minX() : r.maxX() - thickness;
    return {x, y, thickness, length};
}

std::uint32_t screenID(std::string_view name) {
    std::uint32_t hash = 2166136261u;
    // Unsigned bytes keep characters above 127 from being sign-extended into the upper bits of the
    // hash.
    for (const unsigned char c : name) {
        // The multiplication wraps modulo 2^32 by design of the hash; the xor has to come first,
        // or the ids would differ.
        hash = (hash ^ c) * 16777619u;
    }
    return hash;
}

} // namespace quillory::ScreenGeometryDetector
