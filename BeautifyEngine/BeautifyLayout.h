// SPDX-License-Identifier: GPL-3.0-or-later
// The geometry of a beautified picture: canvas size for an image, margin and aspect ratio, where the image
// sits, how round its corners are, and the same scaled for a preview or a bounded render.
#pragma once

#include "BeautifyConfig.h"
#include "PlaneGeometry.h"

#include <optional>
#include <utility>

namespace quillory {

// Rectangle with y pointing up (origin at the canvas's bottom-left corner).
using RenderRect = Rect;

struct BeautifyRenderLayout {
    int canvasWidth = 0;
    int canvasHeight = 0;
    RenderRect imageRect;
    double cornerRadius = 0;
    double scale = 1;
    double imageShortSide = 0; // shadow sizes are fractions of it
    bool operator==(const BeautifyRenderLayout&) const = default;
};

// In the image's own pixels; offsets from the canvas's top-left corner.
struct BeautifyLayout {
    int imageWidth = 1;
    int imageHeight = 1;
    int padding = 0;
    int canvasWidth = 1;
    int canvasHeight = 1;
    int offsetX = 0;
    int offsetY = 0;
    double cornerRadius = 0;
    bool operator==(const BeautifyLayout&) const = default;

    // s is clamped to 0.0001...1; at exactly 1 the canvas keeps its size.
    [[nodiscard]] BeautifyRenderLayout scaled(double s) const;
};

namespace BeautifyRenderer {

[[nodiscard]] BeautifyLayout layout(int width, int height, const BeautifyConfig& config);

// The smallest canvas of the given ratio that holds the padded size (unchanged without a usable ratio).
[[nodiscard]] std::pair<int, int> fitToAspect(int width, int height, std::optional<double> ratio);

} // namespace BeautifyRenderer
} // namespace quillory
