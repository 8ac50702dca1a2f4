// SPDX-License-Identifier: GPL-3.0-or-later
// The small float image toolkit of the beautifier. Pixels are RGBA floats in linear light, premultiplied by
// alpha, so gradients and blurs mix light as it adds up (8-bit sRGB mixing darkens mid-tones).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillory {

struct LinearColor {
    float r = 0, g = 0, b = 0, a = 0; // premultiplied
};

struct LinearRaster {
    int width = 0;
    int height = 0;
    std::vector<LinearColor> pixels; // top row first

    LinearRaster() = default;
    LinearRaster(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {}
    [[nodiscard]] LinearColor& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    [[nodiscard]] const LinearColor& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // Bilinear sample at continuous coordinates (pixel centres at +0.5), edges extended outwards.
    [[nodiscard]] LinearColor sampleClamped(double x, double y) const;
};

// A single-channel float plane (coverage, alpha) with the same conventions.
struct CoveragePlane {
    int width = 0;
    int height = 0;
    std::vector<float> values;
    CoveragePlane() = default;
    CoveragePlane(int w, int h) : width(w), height(h), values(static_cast<std::size_t>(w) * h, 0.0f) {}
    // Bilinear sample; outside the plane the value is 0.
    [[nodiscard]] float sampleZero(double x, double y) const;
};

namespace ColorTransfer {
// sRGB (and Display P3, which shares the curve) encoded 0...1 to linear, and back.
[[nodiscard]] double toLinear(double encoded);
[[nodiscard]] double toEncoded(double linear);
// 8-bit encoded value to linear, by table.
[[nodiscard]] const std::array<float, 256>& byteToLinear();
// Linear 0...1 to an encoded value in 0...255 (not rounded), by a fine table (nearest entry: the step is
// below 0.03 of a level even where the curve is steepest).
inline constexpr int kEncodeTableSize = 1 << 16;
[[nodiscard]] const float* linearToByteTable(); // kEncodeTableSize + 1 entries
[[nodiscard]] inline float linearToByteScale(float linear) {
    static const float* const table = linearToByteTable();
    const float position = (linear < 0.0f ? 0.0f : linear > 1.0f ? 1.0f : linear) * kEncodeTableSize + 0.5f;
    return table[static_cast<int>(position)];
}
} // namespace ColorTransfer

// Separable Gaussian blur with standard deviation sigma. A raster's edge pixels extend outwards (a background
// keeps its colour to the border); outside a coverage plane is empty (a shadow fades out).
void gaussianBlur(LinearRaster& image, double sigma);
void gaussianBlur(CoveragePlane& plane, double sigma);

} // namespace quillory
