// SPDX-License-Identifier: GPL-3.0-or-later
// Frame sizes and display rotations as plain numbers, so that planning and its tests need no media library.
// A transform maps a stored point (x, y) to (a·x + c·y + tx, b·x + d·y + ty), the row-vector convention that
// MP4 track headers and FFmpeg's display matrix share.
#pragma once

#include "PlaneGeometry.h"

#include <cmath>

namespace quillory {

// A frame's size in pixels.
using VideoSize = Size;

struct AffineTransform {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;

    // A rotation by a quarter turn (90° or 270°): the displayed frame has width and height swapped.
    [[nodiscard]] bool isQuarterTurn() const {
        return std::fabs(b) > std::fabs(a) && std::fabs(c) > std::fabs(d);
    }

    bool operator==(const AffineTransform&) const = default;
};

} // namespace quillory
