// SPDX-License-Identifier: GPL-3.0-or-later
// The one point, size and rectangle types of the program. Which way y points and what the units are belongs
// to the code that uses them; engine code names its convention with an alias (RenderRect, PixelRect,
// NormalizedRect, VideoSize), the trigger layer works in its y-up global space (Triggers/Geometry.h).
#pragma once

#include <algorithm>
#include <cmath>

namespace quillory {

struct Point {
    double x = 0;
    double y = 0;

    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;

    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    [[nodiscard]] double minX() const { return x; }
    [[nodiscard]] double minY() const { return y; }
    [[nodiscard]] double maxX() const { return x + width; }
    [[nodiscard]] double maxY() const { return y + height; }
    [[nodiscard]] double midX() const { return x + width / 2; }
    [[nodiscard]] double midY() const { return y + height / 2; }

    // Half-open: the minimum edges belong to the rectangle, the maximum edges do not.
    [[nodiscard]] bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    // Grown by `d` on every side (shrunk for a negative `d`).
    [[nodiscard]] Rect grownBy(double d) const { return {x - d, y - d, width + 2 * d, height + 2 * d}; }
    [[nodiscard]] bool intersects(const Rect& other) const {
        return minX() < other.maxX() && other.minX() < maxX() && minY() < other.maxY() &&
               other.minY() < maxY();
    }
    // The smallest rectangle holding both.
    [[nodiscard]] Rect united(const Rect& other) const {
        const double left = std::min(minX(), other.minX());
        const double bottom = std::min(minY(), other.minY());
        return {left, bottom, std::max(maxX(), other.maxX()) - left, std::max(maxY(), other.maxY()) - bottom};
    }
    // Euclidean distance from `p` to the nearest point of the rectangle; 0 inside.
    [[nodiscard]] double distanceTo(Point p) const {
        const double dx = std::max({minX() - p.x, 0.0, p.x - maxX()});
        const double dy = std::max({minY() - p.y, 0.0, p.y - maxY()});
        return std::sqrt(dx * dx + dy * dy);
    }

    bool operator==(const Rect&) const = default;
};

} // namespace quillory
