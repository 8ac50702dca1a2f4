// SPDX-License-Identifier: GPL-3.0-or-later
// Value snapshots of the screens and the places derived from them: the trigger zones (`Hotzone`) and where
// the island is anchored (`IslandAnchor`). All rectangles are in the y-up global space of Geometry.h.
#pragma once

#include "EnumText.h"
#include "Geometry.h"

#include <cstdint>
#include <optional>

namespace quillory {

struct ScreenSnapshot {
    std::uint32_t id = 0;
    Rect frame;
    Rect visibleFrame; // without panels and docks
    // The band at the top centre that stands for a camera housing: its height, and the top-bar areas to its
    // left and right. Linux screens have none of their own; the virtual notch (ScreenGeometryDetector) fills
    // these in.
    double safeAreaTop = 0;
    std::optional<Rect> auxiliaryTopLeftArea;
    std::optional<Rect> auxiliaryTopRightArea;

    bool operator==(const ScreenSnapshot&) const = default;
};

enum class HotzoneKind { notch, leftEdge, rightEdge };

template <> struct EnumTraits<HotzoneKind> {
    static constexpr std::array<std::pair<HotzoneKind, std::string_view>, 3> cases{{
        {HotzoneKind::notch, "notch"},
        {HotzoneKind::leftEdge, "leftEdge"},
        {HotzoneKind::rightEdge, "rightEdge"},
    }};
};

struct Hotzone {
    HotzoneKind kind = HotzoneKind::notch;
    std::uint32_t screenID = 0;
    Rect rect;

    bool operator==(const Hotzone&) const = default;
};

// Where the island is shown: at a screen's notch or side (by screen id), or floating by the point where it
// was summoned. Built only through the factories, so two anchors are equal exactly when they are the same
// case with equal payloads.
class IslandAnchor {
public:
    enum class Kind { notch, leftEdge, rightEdge, floating };

    IslandAnchor() = default; // floating at (0, 0)
    [[nodiscard]] static IslandAnchor notch(std::uint32_t screenID) { return {Kind::notch, screenID, {}}; }
    [[nodiscard]] static IslandAnchor leftEdge(std::uint32_t screenID) {
        return {Kind::leftEdge, screenID, {}};
    }
    [[nodiscard]] static IslandAnchor rightEdge(std::uint32_t screenID) {
        return {Kind::rightEdge, screenID, {}};
    }
    [[nodiscard]] static IslandAnchor floating(Point point) { return {Kind::floating, 0, point}; }
    // The anchor of a trigger zone: its kind on its screen.
    [[nodiscard]] static IslandAnchor forZone(const Hotzone& zone);

    [[nodiscard]] Kind kind() const { return kind_; }
    // The screen of a notch or edge anchor (0 for floating).
    [[nodiscard]] std::uint32_t screenID() const { return screenID_; }
    // The point of a floating anchor ((0, 0) for the others).
    [[nodiscard]] Point point() const { return point_; }

    bool operator==(const IslandAnchor&) const = default;

private:
    IslandAnchor(Kind kind, std::uint32_t screenID, Point point)
        : kind_(kind), screenID_(screenID), point_(point) {}

    Kind kind_ = Kind::floating;
    std::uint32_t screenID_ = 0;
    Point point_;
};

inline IslandAnchor IslandAnchor::forZone(const Hotzone& zone) {
    switch (zone.kind) {
    case HotzoneKind::notch:
        return notch(zone.screenID);
    case HotzoneKind::leftEdge:
        return leftEdge(zone.screenID);
    case HotzoneKind::rightEdge:
        return rightEdge(zone.screenID);
    }
    return notch(zone.screenID);
}

} // namespace quillory
