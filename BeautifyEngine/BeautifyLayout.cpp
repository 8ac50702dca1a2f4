// SPDX-License-Identifier: GPL-3.0-or-later
// Rounding is to the nearest whole number with halves away from zero (std::round) throughout.
#include "BeautifyLayout.h"

#include "BeautifyStyle.h"

#include <algorithm>
#include <cmath>

namespace quillory {

using namespace BeautifyStyle;

// Turns an image size and a configuration into whole-pixel canvas geometry, then into the
// fractional coordinates a render draws with. layout() pads the image, lets fitToAspect() grow the
// canvas to the wanted ratio and centres the image in it. scaled() then shrinks that result by one
// factor, so a preview keeps the proportions of a full-size picture. A NaN factor becomes the
// minimum scale, because std::clamp would let it through.
BeautifyRenderLayout BeautifyLayout::scaled(double s) const {
    s = std::isnan(s) ? kMinRenderScale : std::clamp(s, kMinRenderScale, 1.0);
    BeautifyRenderLayout result;
    if (s == 1.0) {
        result.canvasWidth = canvasWidth;
        result.canvasHeight = canvasHeight;
    } else {
        result.canvasWidth = std::max(1, static_cast<int>(std::round(canvasWidth * s)));
        result.canvasHeight = std::max(1, static_cast<int>(std::round(canvasHeight * s)));
    }
    // Flips y: the layout's offset counts from the top, the rectangle from the bottom. Starting
    // from the rounded canvas height keeps the top gap at offsetY * s and leaves the rounding
    // remainder below the image.
    result.imageRect = RenderRect{offsetX * s, result.canvasHeight - offsetY * s - imageHeight * s, imageWidth * s,
                                  imageHeight * s};
    result.cornerRadius = cornerRadius * s;
    result.scale = s;
    result.imageShortSide = std::min(imageWidth, imageHeight) * s;
    return result;
}

namespace BeautifyRenderer {

std::pair<int, int> fitToAspect(int width, int height, std::optional<double> ratio) {
    if (!ratio || !std::isfinite(*ratio) || *ratio <= 0) {
        return {width, height};
    }
    const double r = *ratio;
    // Half a pixel of slack is enough because the width is rounded afterwards. For 1000 x 500 at
    // 16:9, 999.5 / r is 562.2, so the height is 563 and the width 1001; height 562 would give
    // only 999. The epsilon stops floating-point noise above a whole number from adding a row.
    const double canvasHeight = std::ceil(std::max(static_cast<double>(height), (width - kAspectWidthSlack) / r) -
                                          kAspectEpsilon);
    const double canvasWidth = std::max(static_cast<double>(width), std::round(canvasHeight * r));
    return {static_cast<int>(canvasWidth), static_cast<int>(canvasHeight)};
}

BeautifyLayout layout(int width, int height, const BeautifyConfig& config) {
    BeautifyLayout result;
    result.imageWidth = std::max(1, width);
    result.imageHeight = std::max(1, height);
    const double margin = std::isfinite(config.paddingRatio) && config.paddingRatio > 0
                             ? std::min(config.paddingRatio, kMaxPaddingRatio)
                             : 0.0;
    result.padding = static_cast<int>(std::round(std::max(result.imageWidth, result.imageHeight) * margin));
    const auto [canvasWidth, canvasHeight] = fitToAspect(result.imageWidth + 2 * result.padding,
                                                         result.imageHeight + 2 * result.padding,
                                                         quillory::ratio(config.aspectRatio));
    result.canvasWidth = canvasWidth;
    result.canvasHeight = canvasHeight;
    // Integer division puts an odd leftover pixel on the right or at the bottom.
    result.offsetX = (canvasWidth - result.imageWidth) / 2;
    result.offsetY = (canvasHeight - result.imageHeight) / 2;
    const double shortSide = std::min(result.imageWidth, result.imageHeight);
    // The cap is applied last, so it beats the minimum: a shorter side of 8 gives radius 4, not 6.
    result.cornerRadius = std::min(std::max(shortEdgeFraction(config.cornerRadiusLevel) * shortSide, kMinCornerRadius),
                                   kMaxCornerShare * shortSide);
    return result;
}

} // namespace BeautifyRenderer
} // namespace quillory
