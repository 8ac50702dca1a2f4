// SPDX-License-Identifier: GPL-3.0-or-later
// The one rectangle type of the engines. Which way y points and what the units are belongs to the code that
// uses it; each use names its convention with an alias (RenderRect, PixelRect, NormalizedRect).
#pragma once

namespace quillory {

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    [[nodiscard]] double maxX() const { return x + width; }
    [[nodiscard]] double maxY() const { return y + height; }
    [[nodiscard]] double midX() const { return x + width / 2; }
    [[nodiscard]] double midY() const { return y + height / 2; }
    bool operator==(const Rect&) const = default;
};

} // namespace quillory
