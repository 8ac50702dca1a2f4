// SPDX-License-Identifier: GPL-3.0-or-later
// All mixing is premultiplied in linear light. Shadows are blurred on coarse planes (a few pixels per cell for
// wide blurs) and read back bilinearly, which is indistinguishable after a blur of many pixels and keeps their
// cost independent of the canvas. The 8-bit encoding adds a sub-LSB ordered noise so that smooth gradients do
// not band; it is below half a level, so pixels that are exactly representable (the screenshot's own) stay
// exact.
#include "BeautifyCompositor.h"

#include "BackgroundGenerator.h"
#include "BeautifyStyle.h"
#include "Cancellation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace quillory::BeautifyRenderer {
namespace {

using namespace BeautifyStyle;

constexpr int kBandRows = 32;              // rows per unit of work between cancellation checks
constexpr unsigned kMaxRenderThreads = 4;  // bands run on up to this many threads
constexpr double kShadowCellsPerSigma = 2; // a blurred shadow needs no finer plane than σ / 2
constexpr double kShadowReach = 3;         // a shadow plane extends this many σ beyond its shape
constexpr float kDitherAmplitude = 0.45f;  // below half a level: exact values survive
constexpr float kByteMax = 255.0f;
constexpr float kInverseByte = 1.0f / 255.0f;

// The compositor's rectangles are in top-down canvas pixels (y counted from the top row).
float roundedRectCoverage(double px, double py, const Rect& rect, double radius) {
    // Signed distance to the rounded outline, negative inside, turned into a one pixel wide ramp.
    // For a 100 x 100 rectangle at the origin with radius 10, centre (99.5, 50) has qx = 9.5 and
    // distance -0.5, so coverage is 1; at x = 100.5 the distance is 0.5 and coverage 0.
    const double halfWidth = rect.width / 2;
    const double halfHeight = rect.height / 2;
    // A radius beyond half the shorter side would make the corner arcs overlap, so it is limited
    // to that.
    const double r = std::clamp(radius, 0.0, std::min(halfWidth, halfHeight));
    const double qx = std::abs(px - (rect.x + halfWidth)) - (halfWidth - r);
    const double qy = std::abs(py - (rect.y + halfHeight)) - (halfHeight - r);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    const double distance = outside + std::min(std::max(qx, qy), 0.0) - r;
    return static_cast<float>(std::clamp(0.5 - distance, 0.0, 1.0));
}

// Share of the pixel (x, y) covered by the rectangle: anti-aliased straight edges.
float boxCoverage(int x, int y, const Rect& rect) {
    // Overlap of the pixel with the rectangle along x. With a left edge at 10.25, pixel 10 gets 11
    // - 10.25 = 0.75. Without overlap the difference is negative and clamps to 0.
    const double w =
        std::clamp(std::min(x + 1.0, rect.x + rect.width) - std::max<double>(x, rect.x), 0.0, 1.0);
    const double h =
        std::clamp(std::min(y + 1.0, rect.y + rect.height) - std::max<double>(y, rect.y), 0.0, 1.0);
    return static_cast<float>(w * h);
}

// The placed image, premultiplied linear, at canvas pixel centre (px, py); exact when unscaled.
class ImageSampler {
public:
    // Keeps a reference to the image, which must outlive the sampler. The rectangle's sides must
    // not be zero, as the scales divide by them.
    ImageSampler(const RGBAImage& image, const Rect& rect)
        : image_(image), rect_(rect), toLinear_(ColorTransfer::byteToLinear()) {
        scaleX_ = image.width / rect.width;
        scaleY_ = image.height / rect.height;
        // Only an unscaled image on whole canvas pixels maps one texel to one pixel; then at()
        // skips interpolation and the source values come through unmixed.
        exact_ = rect.width == image.width && rect.height == image.height && rect.x == std::floor(rect.x) &&
                 rect.y == std::floor(rect.y);
    }

    [[nodiscard]] LinearColor at(int x, int y) const {
        if (exact_) {
            const int ix = std::clamp(x - static_cast<int>(rect_.x), 0, image_.width - 1);
            const int iy = std::clamp(y - static_cast<int>(rect_.y), 0, image_.height - 1);
            return texel(ix, iy);
        }
        // Canvas pixel centre to texel index. A 200 pixel wide image in a 100 pixel wide rectangle
        // at 0 gives pixel 0 the position 0.5 * 2 - 0.5 = 0.5, an equal mix of texels 0 and 1.
        // Clamping extends the edge texels outwards.
        const double fx = std::clamp((x + 0.5 - rect_.x) * scaleX_ - 0.5, 0.0, image_.width - 1.0);
        const double fy = std::clamp((y + 0.5 - rect_.y) * scaleY_ - 0.5, 0.0, image_.height - 1.0);
        const int x0 = static_cast<int>(fx);
        const int y0 = static_cast<int>(fy);
        const int x1 = std::min(x0 + 1, image_.width - 1);
        const int y1 = std::min(y0 + 1, image_.height - 1);
        const auto tx = static_cast<float>(fx - x0);
        const auto ty = static_cast<float>(fy - y0);
        const LinearColor a = texel(x0, y0), b = texel(x1, y0), c = texel(x0, y1), d = texel(x1, y1);
        auto mix = [&](float p, float q, float r, float s) {
            return (p * (1 - tx) + q * tx) * (1 - ty) + (r * (1 - tx) + s * tx) * ty;
        };
        return {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b), mix(a.a, b.a, c.a, d.a)};
    }

    // Takes a continuous canvas position rather than a pixel index, and reads the nearest texel
    // without interpolating. Clamping returns edge alpha outside the rectangle, so the caller has
    // to multiply by its own coverage.
    [[nodiscard]] float alphaAt(double px, double py) const {
        const double fx = std::clamp((px - rect_.x) * scaleX_ - 0.5, 0.0, image_.width - 1.0);
        const double fy = std::clamp((py - rect_.y) * scaleY_ - 0.5, 0.0, image_.height - 1.0);
        const auto* p = image_.rgba.data() + (static_cast<size_t>(std::lround(fy)) * image_.width + std::lround(fx)) * 4;
        return p[3] * kInverseByte;
    }

private:
    [[nodiscard]] LinearColor texel(int x, int y) const {
        // Rows are tightly packed, four bytes per pixel. The cast comes before the multiplication
        // so that large images do not overflow int.
        const std::uint8_t* p = image_.rgba.data() + (static_cast<size_t>(y) * image_.width + x) * 4;
        const float a = p[3] * kInverseByte;
        // Premultiplying before any interpolation keeps the hidden colour of transparent texels
        // from bleeding into their neighbours. Alpha is already linear and skips the table.
        return {toLinear_[p[0]] * a, toLinear_[p[1]] * a, toLinear_[p[2]] * a, a};
    }

    const RGBAImage& image_;
    Rect rect_;
    const std::array<float, 256>& toLinear_;
    double scaleX_ = 1, scaleY_ = 1;
    bool exact_ = false;
};

struct ShadowLayer {
    CoveragePlane plane;
    double left = 0, top = 0; // canvas position of the plane's corner
    double cell = 1;          // canvas pixels per plane cell
    double drop = 0;          // downward offset in canvas pixels
    float alpha = 0;

    [[nodiscard]] float at(int x, int y) const {
        return alpha * plane.sampleZero((x + 0.5 - left) / cell, (y + 0.5 - drop - top) / cell);
    }

    // Darkens one canvas row towards `color` by this layer's opacity. Only the columns under the plane are
    // touched; the plane's two rows nearest to y are blended once for the whole row.
    void applyToRow(int y, LinearColor* row, int width, const LinearColor& color, int skipFrom, int skipTo) const {
        // The drop is subtracted from the lookup, which moves the shadow down without shifting the
        // plane itself.
        const double fy = (y + 0.5 - drop - top) / cell - 0.5;
        const double floorY = std::floor(fy);
        // Row -1 and the last row still count: each blends a plane row with an implied zero row,
        // fading the shadow out over its final cell. Further out both rows are zero.
        if (floorY < -1 || floorY >= plane.height) {
            return;
        }
        const int y0 = static_cast<int>(floorY);
        const auto ty = static_cast<float>(fy - floorY);
        auto value = [&](int px, int py) {
            return px < 0 || py < 0 || px >= plane.width || py >= plane.height
                       ? 0.0f
                       : plane.values[static_cast<size_t>(py) * plane.width + px];
        };
        // One extra cell on both sides, since interpolation reaches past the plane's outermost
        // cell centres.
        const int first = std::max(0, static_cast<int>(std::floor(left - cell)));
        const int last = std::min(width, static_cast<int>(std::ceil(left + (plane.width + 1) * cell)));
        for (int x = first; x < last; ++x) {
            if (x == skipFrom && skipTo > skipFrom) {
                // The loop's increment then lands on skipTo, the first column that needs work
                // again.
                x = skipTo - 1; // hidden under the opaque image
                continue;
            }
            const double fx = (x + 0.5 - left) / cell - 0.5;
            const double floorX = std::floor(fx);
            const int x0 = static_cast<int>(floorX);
            const auto tx = static_cast<float>(fx - floorX);
            const float top0 = value(x0, y0) * (1 - tx) + value(x0 + 1, y0) * tx;
            const float bottom0 = value(x0, y0 + 1) * (1 - tx) + value(x0 + 1, y0 + 1) * tx;
            const float a = alpha * (top0 * (1 - ty) + bottom0 * ty);
            if (a > 0) {
                // The row beneath is opaque and stays so, which is why only the colour channels
                // are blended. `color` must be opaque.
                const float keep = 1 - a;
                LinearColor& c = row[x];
                c.r = color.r * a + c.r * keep;
                c.g = color.g * a + c.g * keep;
                c.b = color.b * a + c.b * keep;
            }
        }
    }
};

ShadowLayer makeShadow(const ImageSampler& sampler, const Rect& rect, double radius, bool silhouette, double sigma,
                       double drop, float alpha) {
    ShadowLayer layer;
    const bool blurred = sigma >= kMinBlurRadius;
    // Sigma 40 gives cells of 20 pixels and a margin of 3 * 40 + 2 * 20 = 160, so a 1000 pixel
    // wide image needs 1320 / 20 + 1 = 67 columns. Cells never go below one pixel.
    layer.cell = blurred ? std::max(1.0, sigma / kShadowCellsPerSigma) : 1.0;
    const double margin = blurred ? sigma * kShadowReach + 2 * layer.cell : 1.0;
    // Starting on a whole pixel makes cell centres coincide with pixel centres when cells are one
    // pixel wide. The extra column and row below make up for the distance lost by rounding down.
    layer.left = std::floor(rect.x - margin);
    layer.top = std::floor(rect.y - margin);
    const int width = std::max(1, static_cast<int>(std::ceil((rect.width + 2 * margin) / layer.cell)) + 1);
    const int height = std::max(1, static_cast<int>(std::ceil((rect.height + 2 * margin) / layer.cell)) + 1);
    layer.plane = CoveragePlane(width, height);
    layer.drop = drop;
    layer.alpha = alpha;
    for (int cy = 0; cy < height; ++cy) {
        for (int cx = 0; cx < width; ++cx) {
            const double px = layer.left + (cx + 0.5) * layer.cell;
            const double py = layer.top + (cy + 0.5) * layer.cell;
            float coverage = 0;
            if (silhouette) {
                const int x = static_cast<int>(std::floor(px));
                const int y = static_cast<int>(std::floor(py));
                // Pixel-sized cells can use the exact covered area; larger cells do not match
                // canvas pixels, so they are judged at their centre.
                const float inside = layer.cell > 1 ? roundedRectCoverage(px, py, rect, 0) : boxCoverage(x, y, rect);
                coverage = inside > 0 ? inside * sampler.alphaAt(px, py) : 0.0f;
            } else {
                coverage = roundedRectCoverage(px, py, rect, radius);
            }
            layer.plane.values[static_cast<size_t>(cy) * width + cx] = coverage;
        }
    }
    if (blurred) {
        // The plane is measured in cells, so sigma is converted: 40 pixels at 20 per cell is a
        // blur of 2.
        gaussianBlur(layer.plane, sigma / layer.cell);
    }
    return layer;
}

std::uint8_t encode(float linear, float dither) {
    const float value = ColorTransfer::linearToByteScale(linear) + dither;
    // Rounds to nearest. A value of exactly 200 with dither up to 0.443 either way still gives
    // 200. The clamp follows the dither because noise can push values past either end.
    return static_cast<std::uint8_t>(std::clamp(std::floor(value + 0.5f), 0.0f, kByteMax));
}

float ditherAt(int x, int y) {
    // 8 x 8 Bayer matrix, centred on 0: regular, invisible at one level, and identical on every run.
    static constexpr int kBayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
        {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
    constexpr float kLevels = 64.0f;
    // Entries 0 to 63 are shifted by half a step so the noise is symmetric around 0, from -0.443
    // to 0.443. The same offset serves all three channels, so equal channels stay equal.
    return ((kBayer[y & 7][x & 7] + 0.5f) / kLevels - 0.5f) * 2.0f * kDitherAmplitude;
}

} // namespace

bool hasTransparency(const RGBAImage& image) {
    for (size_t i = 3; i < image.rgba.size(); i += 4) {
        if (image.rgba[i] < kOpaqueAlpha) {
            return true;
        }
    }
    return false;
}

double shadowAlpha(double intensity) {
    // NaN and both infinities mean no shadow; finite values above 1 are limited to full strength.
    if (!std::isfinite(intensity) || intensity <= 0) {
        return 0;
    }
    return std::min(intensity, 1.0) * kShadowAlpha;
}

void composite(const RGBAImage& image, const BeautifyRenderLayout& layout, BackgroundPreset::Family family,
               const std::vector<PresetColor>& colors, double shadowIntensity, OutputColorSpace space,
               std::uint8_t* rgbx, const std::stop_token& stop) {
    const int width = layout.canvasWidth;
    const int height = layout.canvasHeight;
    // The layout counts y from the bottom, the compositor from the top: on a 600 row canvas, y =
    // 50 with height 400 becomes 600 - 50 - 400 = 150.
    const Rect rect{layout.imageRect.x, height - layout.imageRect.y - layout.imageRect.height, layout.imageRect.width,
                    layout.imageRect.height};
    const bool transparent = hasTransparency(image);
    bool fullyOpaque = !transparent;
    for (size_t i = 3; fullyOpaque && i < image.rgba.size(); i += 4) {
        // Stricter than hasTransparency, which tolerates alpha from kOpaqueAlpha upwards. Skipping
        // shadows under the image is correct only if every texel hides them completely, so this
        // asks for exactly 255.
        fullyOpaque = image.rgba[i] == kByteMax;
    }
    const ImageSampler sampler(image, rect);
    const Background background = makeBackground(family, colors, width, height, space);
    checkCancellation(stop);

    std::vector<ShadowLayer> shadows;
    const double alpha = shadowAlpha(shadowIntensity);
    if (alpha > 0) {
        const double d = layout.imageShortSide;
        // Both layers use the same alpha and are applied one after the other, so they compound: at
        // 0.3 each, fully covered background keeps 0.7 * 0.7 = 0.49.
        shadows.push_back(makeShadow(sampler, rect, layout.cornerRadius, transparent, kWideShadowBlur * d,
                                     kWideShadowDrop * d, static_cast<float>(alpha)));
        shadows.push_back(makeShadow(sampler, rect, layout.cornerRadius, transparent, kContactShadowBlur * d,
                                     kContactShadowDrop * d, static_cast<float>(alpha)));
    }
    const LinearColor shadowColor = workingColor(PresetColor{kShadowRed, kShadowGreen, kShadowBlue}, space);

    // Rounds up so the last partial band is included: 1000 rows make 32 bands, the last with 8
    // rows.
    const int bands = (height + kBandRows - 1) / kBandRows;
    std::atomic<int> nextBand{0};
    auto work = [&] {
        std::vector<LinearColor> row(static_cast<size_t>(width));
        const int imageLeft = std::max(0, static_cast<int>(std::floor(rect.x)));
        const int imageRight = std::min(width, static_cast<int>(std::ceil(rect.x + rect.width)));
        // The atomic counter hands each band to one thread, and bands cover separate rows of
        // `rgbx`, so no lock is needed. A stop request takes effect between bands and leaves the
        // unclaimed rows unwritten.
        for (int band = nextBand++; band < bands && !stop.stop_requested(); band = nextBand++) {
            const int end = std::min(height, (band + 1) * kBandRows);
            for (int y = band * kBandRows; y < end; ++y) {
                background.fillRow(y, row.data());
                // Shadows need no work where a fully opaque image will cover them completely.
                int skipFrom = 0;
                int skipTo = 0;
                if (fullyOpaque && y > rect.y + 1 && y + 2 < rect.y + rect.height) {
                    // Stays clear of corners and soft edges, where the shadow shows through. For x
                    // = 100, width 800 and radius 12, columns 113 to 886 are skipped. A narrow
                    // image can give skipTo <= skipFrom, which applyToRow treats as nothing to
                    // skip.
                    skipFrom = static_cast<int>(std::ceil(rect.x + layout.cornerRadius)) + 1;
                    skipTo = static_cast<int>(std::floor(rect.x + rect.width - layout.cornerRadius)) - 1;
                }
                for (const ShadowLayer& shadow : shadows) {
                    shadow.applyToRow(y, row.data(), width, shadowColor, skipFrom, skipTo);
                }
                if (y + 1 > rect.y && y < rect.y + rect.height) {
                    for (int x = imageLeft; x < imageRight; ++x) {
                        // An image with transparency brings its own outline, so only its straight
                        // edges are anti-aliased; an opaque one gets the rounded corners.
                        const float coverage = transparent
                                                   ? boxCoverage(x, y, rect)
                                                   : roundedRectCoverage(x + 0.5, y + 0.5, rect, layout.cornerRadius);
                        if (coverage > 0) {
                            const LinearColor p = sampler.at(x, y);
                            // The background keeps what the image's alpha and edge coverage leave:
                            // an opaque texel with coverage 0.25 keeps 0.75 of it.
                            const float keep = 1 - p.a * coverage;
                            LinearColor& c = row[static_cast<size_t>(x)];
                            c.r = p.r * coverage + c.r * keep;
                            c.g = p.g * coverage + c.g * keep;
                            c.b = p.b * coverage + c.b * keep;
                        }
                    }
                }
                // The caller provides width * height * 4 bytes with no padding between rows.
                std::uint8_t* out = rgbx + static_cast<size_t>(y) * width * 4;
                for (int x = 0; x < width; ++x, out += 4) {
                    const LinearColor& c = row[static_cast<size_t>(x)];
                    const float dither = ditherAt(x, y);
                    out[0] = encode(c.r, dither);
                    out[1] = encode(c.g, dither);
                    out[2] = encode(c.b, dither);
                    out[3] = static_cast<std::uint8_t>(kByteMax);
                }
            }
        }
    };
    const unsigned threads =
        std::clamp(std::thread::hardware_concurrency(), 1u, std::min<unsigned>(kMaxRenderThreads, bands));
    {
        // The inner block matters: jthread joins on destruction, so leaving it waits for the
        // helpers, which use this function's locals by reference. The calling thread takes bands
        // as well.
        std::vector<std::jthread> helpers;
        for (unsigned i = 1; i < threads; ++i) {
            helpers.emplace_back(work);
        }
        work();
    }
    // Checked again after the join, because workers that saw a stop request simply return and
    // leave the picture incomplete.
    checkCancellation(stop);
}

} // namespace quillory::BeautifyRenderer
