// SPDX-License-Identifier: GPL-3.0-or-later
// One recognised line of text: what the recogniser read, how sure it is, where the line lies on the page and
// how prominent it is (large and high up). The name builders work from these lines.
#pragma once

#include "PlaneGeometry.h"

#include <optional>
#include <string>

namespace quillory {

// A rectangle in coordinates normalised to the image (0 to 1 on both axes), origin at the lower left corner,
// so a larger y is higher on the page.
using NormalizedRect = Rect;

struct OCRTextLine {
    std::string text; // trimmed, never empty (UTF-8)
    float confidence = 0;
    NormalizedRect boundingBox;
    double prominence = 0;

    // When `prominence` is absent it is derived from the box.
    OCRTextLine(std::string text, float confidence, NormalizedRect boundingBox,
                std::optional<double> prominence = std::nullopt);

    // Height weighted by how high the line sits: 0.6 x height at the bottom, 1.0 x height at the top edge.
    [[nodiscard]] static double prominenceOf(const NormalizedRect& box);

    bool operator==(const OCRTextLine&) const = default;
};

} // namespace quillory
