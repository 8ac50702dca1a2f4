// SPDX-License-Identifier: GPL-3.0-or-later
// Scan order: the top covered row first (full rows), then from the bottom up, then only the columns outside
// the bounds found so far. The result equals a full scan; offsets are 64-bit so a 4096 x 4096 x 4 buffer
// (and larger) never overflows.
#include "MaskBoundsCalculator.h"

#include <algorithm>
#include <cmath>

namespace quillory::MaskBoundsCalculator {

// Finds the box of samples above a threshold in a strided byte buffer, and can widen that box by a
// share of its own size. tightBounds checks the layout before it reads a byte, then narrows the
// search with two row scanners that return -1 when they find nothing. paddedBounds passes its
// result to expand, which does arithmetic on the rectangle alone, and hands on an absent result
// unchanged.
std::optional<PixelRect> tightBounds(std::span<const std::uint8_t> buffer, std::int64_t width, std::int64_t height,
                                     std::int64_t bytesPerRow, std::int64_t bytesPerPixel,
                                     std::int64_t channelOffset, std::uint8_t threshold) {
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0 || channelOffset < 0 || channelOffset >= bytesPerPixel) {
        return std::nullopt;
    }
    // Guard the products below against overflow before comparing sizes.
    constexpr std::int64_t kLimit = std::int64_t{1} << 40;
    // The order of the tests matters: the division bounds width first, so width * bytesPerPixel
    // cannot overflow in the next test. That test also rejects a zero or negative stride.
    if (width > kLimit / bytesPerPixel || bytesPerRow < width * bytesPerPixel || height > kLimit ||
        (bytesPerRow > 0 && height - 1 > kLimit / bytesPerRow)) {
        return std::nullopt;
    }
    // The last row needs no stride padding: 3 x 2 pixels of 4 bytes with a stride of 16 need 16 +
    // 12 = 28 bytes, not 32.
    const std::int64_t needed = (height - 1) * bytesPerRow + width * bytesPerPixel;
    if (buffer.data() == nullptr || static_cast<std::int64_t>(buffer.size()) < needed) {
        return std::nullopt;
    }
    const std::uint8_t* bytes = buffer.data();
    auto covered = [&](std::int64_t x, std::int64_t y) {
        return bytes[y * bytesPerRow + x * bytesPerPixel + channelOffset] > threshold;
    };
    auto firstFromLeft = [&](std::int64_t y, std::int64_t end) -> std::int64_t {
        for (std::int64_t x = 0; x < end; ++x) {
            if (covered(x, y)) {
                return x;
            }
        }
        return -1;
    };
    // `stop` is exclusive, so column `stop` itself is not tested; -1 scans the whole row.
    auto firstFromRight = [&](std::int64_t y, std::int64_t stop) -> std::int64_t {
        for (std::int64_t x = width - 1; x > stop; --x) {
            if (covered(x, y)) {
                return x;
            }
        }
        return -1;
    };

    std::int64_t minY = -1;
    std::int64_t minX = 0;
    for (std::int64_t y = 0; y < height; ++y) {
        const std::int64_t x = firstFromLeft(y, width);
        if (x >= 0) {
            minY = y;
            minX = x;
            break;
        }
    }
    if (minY < 0) {
        return std::nullopt;
    }
    std::int64_t maxX = minX;
    // When minX is the only covered pixel of the row this yields -1, and maxX stays at minX.
    if (const std::int64_t x = firstFromRight(minY, minX); x > maxX) {
        maxX = x;
    }

    std::int64_t maxY = minY;
    for (std::int64_t y = height - 1; y > minY; --y) {
        const std::int64_t left = firstFromLeft(y, width);
        if (left >= 0) {
            maxY = y;
            minX = std::min(minX, left);
            maxX = std::max(maxX, firstFromRight(y, left - 1)); // finds `left` at the latest
            break;
        }
    }

    // Rows in between can only widen the box sideways, so the loop ends once it spans the full
    // width.
    for (std::int64_t y = minY + 1; y < maxY; ++y) {
        if (minX == 0 && maxX == width - 1) {
            break;
        }
        if (const std::int64_t x = firstFromLeft(y, minX); x >= 0) {
            minX = x;
        }
        if (const std::int64_t x = firstFromRight(y, maxX); x >= 0) {
            maxX = x;
        }
    }
    // minX and maxX are both inclusive, hence the + 1: columns 2 to 5 give a width of 4.
    return PixelRect{static_cast<double>(minX), static_cast<double>(minY), static_cast<double>(maxX - minX + 1),
                     static_cast<double>(maxY - minY + 1)};
}

std::optional<PixelRect> paddedBounds(std::span<const std::uint8_t> buffer, std::int64_t width, std::int64_t height,
                                      std::int64_t bytesPerRow, std::int64_t bytesPerPixel,
                                      std::int64_t channelOffset, std::uint8_t threshold, double paddingRatio) {
    const auto tight = tightBounds(buffer, width, height, bytesPerRow, bytesPerPixel, channelOffset, threshold);
    if (!tight) {
        return std::nullopt;
    }
    return expand(*tight, paddingRatio, width, height);
}

PixelRect expand(const PixelRect& rect, double paddingRatio, std::int64_t imageWidth, std::int64_t imageHeight) {
    const double ratio = std::isfinite(paddingRatio) && paddingRatio >= 0 ? paddingRatio : 0.0;
    const double dx = rect.width * ratio;
    const double dy = rect.height * ratio;
    // Rounding outwards keeps the whole margin: x 10, width 30 and ratio 0.04 give dx 1.2, so left
    // is 8, right is 42 and the width 34. In an image 40 wide, right stops at 40.
    const double left = std::max(0.0, std::floor(rect.x - dx));
    const double top = std::max(0.0, std::floor(rect.y - dy));
    const double right = std::min(static_cast<double>(imageWidth), std::ceil(rect.x + rect.width + dx));
    const double bottom = std::min(static_cast<double>(imageHeight), std::ceil(rect.y + rect.height + dy));
    // A rectangle wholly beyond the image would give a negative size after clamping; it becomes 0
    // instead.
    return PixelRect{left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
}

} // namespace quillory::MaskBoundsCalculator
