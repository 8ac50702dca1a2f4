// SPDX-License-Identifier: GPL-3.0-or-later
// Points and rectangles of the trigger geometry. Every position here lives in one global space: origin at the
// bottom-left corner of the primary screen, y growing upwards, in logical (device-independent) pixels, so a
// screen's top edge is its frame's maxY. Qt and X11 count y downwards from the top; `YUpSpace` converts once
// at that boundary.
#pragma once

#include <QPointF>
#include <QRectF>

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

// Conversions between the y-up global space and Qt's y-down logical coordinates. `primary` is the primary
// screen's geometry in Qt coordinates: its bottom-left corner becomes the origin.
class YUpSpace {
public:
    YUpSpace() = default;
    explicit YUpSpace(const QRectF& primary)
        : originX_(primary.left()), originY_(primary.top() + primary.height()) {}

    [[nodiscard]] Point fromTopDown(const QPointF& p) const { return {p.x() - originX_, originY_ - p.y()}; }
    [[nodiscard]] Rect fromTopDown(const QRectF& r) const {
        return {r.left() - originX_, originY_ - (r.top() + r.height()), r.width(), r.height()};
    }
    [[nodiscard]] QPointF toTopDown(Point p) const { return {p.x + originX_, originY_ - p.y}; }
    [[nodiscard]] QRectF toTopDown(const Rect& r) const {
        return {r.x + originX_, originY_ - r.maxY(), r.width, r.height};
    }

    bool operator==(const YUpSpace&) const = default;

private:
    double originX_ = 0;
    double originY_ = 0;
};

} // namespace quillory
