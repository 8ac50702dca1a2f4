// SPDX-License-Identifier: GPL-3.0-or-later
#include "MaskBoundsCalculator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace quillory {
namespace {

// Checks how a byte mask is reduced to the rectangle around its covered samples, and how that
// rectangle is widened by a margin. Tests mostly paint single samples into a zeroed Mask, whose
// row stride may exceed its pixel data, and compare the rectangle returned with one worked out by
// hand. Argument checks and widening are tested on plain buffers and rectangles instead, and the
// last test runs both stages in one call.
struct Mask {
    int width, height, bytesPerRow, bytesPerPixel;
    std::vector<std::uint8_t> bytes;
    Mask(int w, int h, int bpr, int bpp) : width(w), height(h), bytesPerRow(bpr), bytesPerPixel(bpp),
        bytes(static_cast<size_t>(bpr) * h, 0) {}
    // Coordinates are not checked, so callers must keep x, y and channel inside the buffer. With 4
    // bytes per pixel and 64 per row, (2, 3) in channel 3 is byte 3 * 64 + 2 * 4 + 3 = 203.
    void set(int x, int y, std::uint8_t value, int channel = 0) {
        bytes[static_cast<size_t>(y) * bytesPerRow + x * bytesPerPixel + channel] = value;
    }
    [[nodiscard]] std::optional<PixelRect> bounds(int channel = 0) const {
        return MaskBoundsCalculator::tightBounds(bytes, width, height, bytesPerRow, bytesPerPixel, channel);
    }
};

TEST(MaskBoundsCalculator, TightBoundsOfCoveredSamples) {
    struct Case {
        const char* name;
        // Corners count inclusively: columns 1 to 17 and rows 2 to 9 give a width of 17 and a
        // height of 8.
        std::vector<std::pair<int, int>> covered;
        std::optional<PixelRect> expected;
    };
    const std::vector<Case> cases = {
        {"single pixel", {{3, 5}}, PixelRect{3, 5, 1, 1}},
        {"nothing covered", {}, std::nullopt},
        {"all four edges", {{0, 4}, {19, 7}, {5, 0}, {9, 11}}, PixelRect{0, 0, 20, 12}},
        // Widest extent only in a middle row: the rows between must still widen the bounds.
        {"middle row widest", {{8, 2}, {9, 9}, {1, 5}, {17, 6}}, PixelRect{1, 2, 17, 8}},
        {"bottom row widens", {{8, 1}, {2, 10}, {15, 10}}, PixelRect{2, 1, 14, 10}},
        {"one row", {{4, 3}, {12, 3}}, PixelRect{4, 3, 9, 1}},
    };
    for (const Case& c : cases) {
        Mask mask(20, 12, 64, 1);
        for (auto [x, y] : c.covered) {
            mask.set(x, y, 200);
        }
        EXPECT_EQ(mask.bounds(), c.expected) << c.name;
    }
}

TEST(MaskBoundsCalculator, ThresholdIsStrict) {
    Mask mask(10, 10, 10, 1);
    mask.set(2, 2, MaskBoundsCalculator::defaultThreshold);
    EXPECT_EQ(mask.bounds(), std::nullopt);
    // The sample at (2, 2) is still in the mask; if a value equal to the threshold counted, the
    // result would be {2, 2, 3, 5}.
    mask.set(4, 6, MaskBoundsCalculator::defaultThreshold + 1);
    EXPECT_EQ(mask.bounds(), (PixelRect{4, 6, 1, 1}));
}

TEST(MaskBoundsCalculator, ReadsOnlyTheChosenChannelAndNeverTheRowPadding) {
    Mask mask(8, 6, 64, 4);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            mask.set(x, y, 255, 0); // colour channels full everywhere
        }
        // Pixel data ends at byte 32 of each 64-byte row, so a scan running on into the padding
        // would widen the bounds.
        for (int pad = 8 * 4; pad < 64; ++pad) {
            mask.bytes[static_cast<size_t>(y) * 64 + pad] = 255; // garbage beyond the row
        }
    }
    mask.set(2, 3, 255, 3);
    EXPECT_EQ(mask.bounds(3), (PixelRect{2, 3, 1, 1}));
}

TEST(MaskBoundsCalculator, UnusableArgumentsGiveNoRectangle) {
    // Every byte is covered, so an empty result can only come from the arguments being refused.
    const std::vector<std::uint8_t> bytes(100, 255);
    using MaskBoundsCalculator::tightBounds;
    EXPECT_EQ(tightBounds(bytes, 0, 10, 10, 1, 0), std::nullopt);
    EXPECT_EQ(tightBounds(bytes, 10, 0, 10, 1, 0), std::nullopt);
    EXPECT_EQ(tightBounds(bytes, 10, 10, 10, 0, 0), std::nullopt);
    EXPECT_EQ(tightBounds(bytes, 5, 10, 10, 2, 2), std::nullopt);  // offset equal to bytes per pixel
    EXPECT_EQ(tightBounds(bytes, 5, 10, 10, 2, -1), std::nullopt);
    EXPECT_EQ(tightBounds(bytes, 10, 10, 9, 1, 0), std::nullopt);  // row shorter than a pixel row
    EXPECT_EQ(tightBounds(bytes, 10, 11, 10, 1, 0), std::nullopt); // buffer one row short
    EXPECT_EQ(tightBounds({}, 10, 10, 10, 1, 0), std::nullopt);
    // A stride this large would overflow if simply multiplied by the row count.
    EXPECT_EQ(tightBounds(bytes, 10, 10, std::numeric_limits<std::int64_t>::max(), 1, 0), std::nullopt);
    // Exactly long enough: the last row need not be padded.
    EXPECT_EQ(tightBounds(std::span(bytes).first(94), 4, 10, 10, 1, 0), (PixelRect{0, 0, 4, 10}));
}

TEST(MaskBoundsCalculator, ExpandWidensOutwardsAndClamps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        PixelRect rect;
        double ratio;
        PixelRect expected;
    };
    // The ratio applies to each side's own length: 0.04 adds 4 left and right of a width of 100,
    // and 2 above and below a height of 50. Fractional edges round outwards: 10.5 - 0.3 goes down
    // to 10 and 13.8 up to 14, giving 4.
    const std::vector<Case> cases = {
        {{10, 10, 100, 50}, 0.04, {6, 8, 108, 54}},
        {{0, 0, 100, 50}, 0.04, {0, 0, 104, 52}},
        {{900, 10, 100, 50}, 0.04, {896, 8, 104, 54}}, // already at the right edge
        {{10, 10, 100, 50}, 0, {10, 10, 100, 50}},
        {{10, 10, 100, 50}, -1, {10, 10, 100, 50}},
        {{10, 10, 100, 50}, nan, {10, 10, 100, 50}},
        {{10, 10, 100, 50}, inf, {10, 10, 100, 50}},
        {{10.5, 10.5, 3, 3}, 0.1, {10, 10, 4, 4}},
        {{0, 0, 10, 10}, 100, {0, 0, 1000, 1000}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MaskBoundsCalculator::expand(c.rect, c.ratio, 1000, 1000), c.expected)
            << c.rect.x << "," << c.rect.y << " ratio " << c.ratio;
    }
}

TEST(MaskBoundsCalculator, PaddedBoundsIsTightThenExpand) {
    Mask mask(200, 100, 256, 1);
    for (int y = 10; y < 60; ++y) {
        for (int x = 10; x < 110; ++x) {
            mask.set(x, y, 255);
        }
    }
    // The tight rectangle is {10, 10, 100, 50}; with no ratio passed, the margins are 4 and 2, as
    // for 0.04 above.
    EXPECT_EQ(MaskBoundsCalculator::paddedBounds(mask.bytes, 200, 100, 256, 1, 0), (PixelRect{6, 8, 108, 54}));
    // An all-zero mask stays without a rectangle; the margin must not turn it into one.
    EXPECT_EQ(MaskBoundsCalculator::paddedBounds(std::vector<std::uint8_t>(256 * 100), 200, 100, 256, 1, 0),
              std::nullopt);
}

} // namespace
} // namespace quillory
