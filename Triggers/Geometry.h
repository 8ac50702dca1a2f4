// SPDX-License-Identifier: GPL-3.0-or-later
// The trigger geometry. Every position here lives in one global space: origin at the
// bottom-left corner of the primary screen, y growing upwards, in logical (device-independent) pixels, so a
// screen's top edge is its frame's maxY. Qt and X11 count y downwards from the top; `YUpSpace` converts once
// at that boundary.
#pragma once

#include "PlaneGeometry.h"

#include <QPointF>
#include <QRectF>

namespace quillory {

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
