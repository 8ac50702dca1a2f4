// SPDX-License-Identifier: GPL-3.0-or-later
// Colour transfer by table (the curve is evaluated once per level), and Gaussian blurs as two 1-D passes.
#include "LinearRaster.h"

#include <algorithm>
#include <cmath>

namespace quillory {
namespace {

// Provides the arithmetic for mixing light: the sRGB curve in both directions, bilinear sampling
// and Gaussian blur. The two tables are filled from the exact curve functions on first use and
// then only read. Each gaussianBlur() builds one set of weights and runs blurLines() over the
// rows, then over the columns of that result. Rasters repeat their edge pixels, while coverage
// planes treat everything outside as zero, both when blurred and when sampled.
constexpr double kSRGBThreshold = 0.04045;
constexpr double kSRGBLinearThreshold = 0.0031308;
constexpr double kSRGBSlope = 12.92;
constexpr double kSRGBOffset = 0.055;
constexpr double kSRGBGamma = 2.4;
constexpr double kByteMax = 255.0;
constexpr double kKernelReach = 3.0; // the Gaussian is cut at three standard deviations

// Samples the bell curve at whole offsets and divides by the sum, so a flat area keeps its
// brightness after blurring. Sigma must be above 0. With sigma 0.5 the radius is 2 and the five
// weights are about 0.0003, 0.106, 0.787, 0.106 and 0.0003.
std::vector<float> kernel(double sigma) {
    const int radius = std::max(1, static_cast<int>(std::ceil(sigma * kKernelReach)));
    std::vector<float> weights(static_cast<size_t>(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double w = std::exp(-(i * i) / (2 * sigma * sigma));
        weights[static_cast<size_t>(i + radius)] = static_cast<float>(w);
        sum += w;
    }
    for (float& w : weights) {
        w = static_cast<float>(w / sum);
    }
    return weights;
}

// Blurs `count` lines of `length` samples each; element (line, i) is at base + line * lineStride + i * step.
template <class T, class Get, class Zero>
void blurLines(std::vector<T>& data, int lines, int length, size_t lineStride, size_t step,
               const std::vector<float>& weights, bool clampEdges, Get&& scaleAdd, Zero zero) {
    const int radius = static_cast<int>(weights.size() / 2);
    // Results overwrite the source in place, so each line is copied first; otherwise later samples
    // would mix in neighbours that are already blurred.
    std::vector<T> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        const size_t base = static_cast<size_t>(l) * lineStride;
        for (int i = 0; i < length; ++i) {
            line[static_cast<size_t>(i)] = data[base + static_cast<size_t>(i) * step];
        }
        for (int i = 0; i < length; ++i) {
            T sum = zero;
            for (int k = -radius; k <= radius; ++k) {
                int j = i + k;
                if (j < 0 || j >= length) {
                    // Skipped neighbours count as zero and the remaining weights are not rescaled,
                    // which makes coverage fade at the border. With sigma 0.5, the first sample of
                    // a line of ones becomes about 0.893 in one pass.
                    if (!clampEdges) {
                        continue;
                    }
                    j = std::clamp(j, 0, length - 1);
                }
                scaleAdd(sum, line[static_cast<size_t>(j)], weights[static_cast<size_t>(k + radius)]);
            }
            data[base + static_cast<size_t>(i) * step] = sum;
        }
    }
}

} // namespace

LinearColor LinearRaster::sampleClamped(double x, double y) const {
    // Pixel centres lie at +0.5, so subtracting it gives an index position. In a raster 4 wide, x
    // = 1.25 becomes 0.75: a quarter of pixel 0 and three quarters of pixel 1. Clamping first
    // keeps both indices in range, and x = 9 yields pixel 3 twice. The raster must not be empty,
    // as the clamp range would be reversed.
    const double fx = std::clamp(x - 0.5, 0.0, static_cast<double>(width - 1));
    const double fy = std::clamp(y - 0.5, 0.0, static_cast<double>(height - 1));
    const int x0 = static_cast<int>(fx);
    const int y0 = static_cast<int>(fy);
    const int x1 = std::min(x0 + 1, width - 1);
    const int y1 = std::min(y0 + 1, height - 1);
    const float tx = static_cast<float>(fx - x0);
    const float ty = static_cast<float>(fy - y0);
    const LinearColor& p00 = at(x0, y0);
    const LinearColor& p10 = at(x1, y0);
    const LinearColor& p01 = at(x0, y1);
    const LinearColor& p11 = at(x1, y1);
    auto mix = [&](float a, float b, float c, float d) {
        return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
    };
    return {mix(p00.r, p10.r, p01.r, p11.r), mix(p00.g, p10.g, p01.g, p11.g), mix(p00.b, p10.b, p01.b, p11.b),
            mix(p00.a, p10.a, p01.a, p11.a)};
}

float CoveragePlane::sampleZero(double x, double y) const {
    const double fx = x - 0.5;
    const double fy = y - 0.5;
    // Floor, unlike a cast, rounds negatives down: x = 0.25 gives -0.25, so the left neighbour is
    // -1 with weight 0.25 and the edge fades out over one pixel.
    const double flx = std::floor(fx);
    const double fly = std::floor(fy);
    // Index -1 and the last index stay allowed because one of their two neighbours is still
    // inside. Returning before the casts also keeps far-off coordinates from overflowing int.
    if (flx < -1 || fly < -1 || flx >= width || fly >= height) {
        return 0.0f;
    }
    const int x0 = static_cast<int>(flx);
    const int y0 = static_cast<int>(fly);
    const float tx = static_cast<float>(fx - flx);
    const float ty = static_cast<float>(fy - fly);
    auto value = [&](int px, int py) {
        return px < 0 || py < 0 || px >= width || py >= height ? 0.0f
                                                                : values[static_cast<size_t>(py) * width + px];
    };
    return (value(x0, y0) * (1 - tx) + value(x0 + 1, y0) * tx) * (1 - ty) +
           (value(x0, y0 + 1) * (1 - tx) + value(x0 + 1, y0 + 1) * tx) * ty;
}

namespace ColorTransfer {

// The curve is a straight line near black and a power above it. Byte 10 (0.0392) is the last on
// the line and gives about 0.0030; byte 128 gives about 0.216.
double toLinear(double encoded) {
    return encoded <= kSRGBThreshold ? encoded / kSRGBSlope
                                     : std::pow((encoded + kSRGBOffset) / (1 + kSRGBOffset), kSRGBGamma);
}

double toEncoded(double linear) {
    // Keeps the result within 0 to 1 and the base of the power non-negative.
    linear = std::clamp(linear, 0.0, 1.0);
    return linear <= kSRGBLinearThreshold ? linear * kSRGBSlope
                                          : (1 + kSRGBOffset) * std::pow(linear, 1 / kSRGBGamma) - kSRGBOffset;
}

const std::array<float, 256>& byteToLinear() {
    // Initialising a function-local static is thread-safe in C++, so concurrent renders can share
    // the table without a lock.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values{};
        for (int i = 0; i < 256; ++i) {
            values[static_cast<size_t>(i)] = static_cast<float>(toLinear(i / kByteMax));
        }
        return values;
    }();
    return table;
}

const float* linearToByteTable() {
    static const std::vector<float> table = [] {
        // The extra entry is for linear 1.0, which linearToByteScale() maps to index 65536 itself.
        // The vector is static and never resized, so the returned pointer stays valid.
        std::vector<float> values(kEncodeTableSize + 1);
        for (int i = 0; i <= kEncodeTableSize; ++i) {
            values[static_cast<size_t>(i)] =
                static_cast<float>(toEncoded(static_cast<double>(i) / kEncodeTableSize) * kByteMax);
        }
        return values;
    }();
    return table.data();
}

} // namespace ColorTransfer

void gaussianBlur(LinearRaster& image, double sigma) {
    // Written as a negation so that a NaN sigma also leaves the image unchanged.
    if (!(sigma > 0) || image.width == 0 || image.height == 0) {
        return;
    }
    const auto weights = kernel(sigma);
    auto add = [](LinearColor& sum, const LinearColor& p, float w) {
        sum.r += p.r * w, sum.g += p.g * w, sum.b += p.b * w, sum.a += p.a * w;
    };
    // A 2-D Gaussian is the product of two 1-D ones, so rows then columns give the full blur at
    // far lower cost. Swapping the stride and the step is what turns the second call into a pass
    // over columns.
    blurLines(image.pixels, image.height, image.width, static_cast<size_t>(image.width), 1, weights, true, add,
              LinearColor{});
    blurLines(image.pixels, image.width, image.height, 1, static_cast<size_t>(image.width), weights, true, add,
              LinearColor{});
}

void gaussianBlur(CoveragePlane& plane, double sigma) {
    if (!(sigma > 0) || plane.width == 0 || plane.height == 0) {
        return;
    }
    const auto weights = kernel(sigma);
    auto add = [](float& sum, float p, float w) { sum += p * w; };
    // Passing false for clampEdges lets nothing flow in from outside, so a shape touching the
    // border loses coverage there. Callers need empty space around it to keep the whole fade.
    blurLines(plane.values, plane.height, plane.width, static_cast<size_t>(plane.width), 1, weights, false, add, 0.0f);
    blurLines(plane.values, plane.width, plane.height, 1, static_cast<size_t>(plane.width), weights, false, add, 0.0f);
}

} // namespace quillory
