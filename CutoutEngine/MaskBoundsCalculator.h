// SPDX-License-Identifier: GPL-3.0-or-later
// The rectangle that holds every covered pixel of a coverage mask in a raw byte buffer, and its widening by a
// margin proportional to its own size. The cut-out's trim option rests on this arithmetic alone.
#pragma once

#include "PlaneGeometry.h"

#include <cstdint>
#include <optional>
#include <span>

namespace quillory {

// Pixel units, y counted from the first (top) row of the buffer.
using PixelRect = Rect;

namespace MaskBoundsCalculator {

inline constexpr std::uint8_t defaultThreshold = 8;  // a sample counts only when strictly greater
inline constexpr double defaultPaddingRatio = 0.04;   // margin as a fraction of the rectangle's own size

// The sample of (x, y) is buffer[y * bytesPerRow + x * bytesPerPixel + channelOffset]. Absent when nothing is
// above the threshold or when the arguments do not describe a buffer that is there. Reads only what it
// must: the interior of a found subject is never scanned.
[[nodiscard]] std::optional<PixelRect> tightBounds(std::span<const std::uint8_t> buffer, std::int64_t width,
                                                   std::int64_t height, std::int64_t bytesPerRow,
                                                   std::int64_t bytesPerPixel, std::int64_t channelOffset,
                                                   std::uint8_t threshold = defaultThreshold);

[[nodiscard]] std::optional<PixelRect> paddedBounds(std::span<const std::uint8_t> buffer, std::int64_t width,
                                                    std::int64_t height, std::int64_t bytesPerRow,
                                                    std::int64_t bytesPerPixel, std::int64_t channelOffset,
                                                    std::uint8_t threshold = defaultThreshold,
                                                    double paddingRatio = defaultPaddingRatio);

// Widened by ratio x its own width / height (outwards to whole pixels), clamped to the image. A ratio that is
// negative or not finite counts as 0.
[[nodiscard]] PixelRect expand(const PixelRect& rect, double paddingRatio, std::int64_t imageWidth,
                               std::int64_t imageHeight);

} // namespace MaskBoundsCalculator
} // namespace quillory
