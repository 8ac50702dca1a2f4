// SPDX-License-Identifier: GPL-3.0-or-later
// Recipes are evaluated per pixel centre in y-up coordinates (0 at the bottom), as their positions are
// written in BeautifyStyle. Glows are radial gradients from the colour at their alpha to the same colour at
// alpha 0, composited over; all mixing is premultiplied in linear light.
#include "BackgroundGenerator.h"

#include "BeautifyStyle.h"

#include <algorithm>
#include <cmath>

namespace quillory::BeautifyRenderer {
namespace {

using namespace BeautifyStyle;

// Linear sRGB to linear Display P3 (both D65).
constexpr double kSRGBToP3[3][3] = {
    {0.822462, 0.177538, 0.000000},
    {0.033194, 0.966806, 0.000000},
    {0.017083, 0.072397, 0.910520},
};

// Premultiplied source-over: the top colour goes in as it is and the bottom shows through by 1 -
// top.a. Both arguments must already be premultiplied. Over an opaque bottom the result stays
// opaque, since a + 1 * (1 - a) = 1.
LinearColor over(const LinearColor& top, const LinearColor& bottom) {
    const float keep = 1.0f - top.a;
    return {top.r + bottom.r * keep, top.g + bottom.g * keep, top.b + bottom.b * keep, top.a + bottom.a * keep};
}

LinearColor mix(const LinearColor& a, const LinearColor& b, double t) {
    const auto s = static_cast<float>(std::clamp(t, 0.0, 1.0));
    return {a.r + (b.r - a.r) * s, a.g + (b.g - a.g) * s, a.b + (b.b - a.b) * s, a.a + (b.a - a.a) * s};
}

// Scales alpha together with the colour channels, so a premultiplied colour becomes more
// transparent rather than darker.
LinearColor scaled(const LinearColor& c, double factor) {
    const auto f = static_cast<float>(factor);
    return {c.r * f, c.g * f, c.b * f, c.a * f};
}

// Position of a linear gradient from p0 to p1 (0 at p0, 1 at p1, clamped beyond).
double along(double x, double y, double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    // This is the squared length. Dividing the dot product by it gives the fraction along the line
    // without a square root. For (0, 200) to (320, 0), the centre (160, 100) gives (51200 + 20000)
    // / 142400 = 0.5. Coinciding end points would divide by zero, so they yield 0, the start
    // colour.
    const double length = dx * dx + dy * dy;
    return length > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / length, 0.0, 1.0) : 0.0;
}

// A glow's premultiplied colour at distance d from its centre.
LinearColor glow(const LinearColor& opaque, double alpha, double distance, double radius) {
    // A radius of zero or less counts as lying at the rim, which makes the glow fully transparent.
    // Halfway out, a glow with alpha 0.4 contributes 0.2. The colour passed in must have alpha 1
    // for that to be the resulting opacity.
    const double t = radius > 0 ? std::clamp(distance / radius, 0.0, 1.0) : 1.0;
    return scaled(opaque, alpha * (1.0 - t));
}

template <class Shade>
LinearRaster draw(int w, int h, Shade&& shade) {
    LinearRaster raster(w, h);
    for (int row = 0; row < h; ++row) {
        // The raster's row 0 is the top, while recipes count y from the bottom: row 0 of 200 is
        // evaluated at y = 199.5 and the last row at 0.5.
        const double y = h - (row + 0.5); // y up
        for (int col = 0; col < w; ++col) {
            raster.at(col, row) = shade(col + 0.5, y);
        }
    }
    return raster;
}

std::uint32_t hash(std::uint32_t x, std::uint32_t y) {
    // Unsigned arithmetic wraps, so overflow is well defined and the result is the same on every
    // run. Position (0, 0) hashes to 0, which gives that pixel the lowest grain factor,
    // kGrainBase.
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

} // namespace

// The order matters: the transfer curve is undone first because the matrix holds only for linear
// values, and alpha is multiplied in last to give the premultiplied form that over() and mix()
// expect.
LinearColor workingColor(const PresetColor& color, OutputColorSpace space, double alpha) {
    double linear[3] = {ColorTransfer::toLinear(color.red), ColorTransfer::toLinear(color.green),
                        ColorTransfer::toLinear(color.blue)};
    if (space == OutputColorSpace::displayP3) {
        // Each output channel reads all three inputs, so results are collected here before they
        // replace `linear`. Every matrix row sums to 1, which keeps greys and white neutral.
        double converted[3];
        for (int i = 0; i < 3; ++i) {
            converted[i] = kSRGBToP3[i][0] * linear[0] + kSRGBToP3[i][1] * linear[1] + kSRGBToP3[i][2] * linear[2];
        }
        std::copy(converted, converted + 3, linear);
    }
    const auto a = static_cast<float>(alpha);
    return {static_cast<float>(linear[0]) * a, static_cast<float>(linear[1]) * a, static_cast<float>(linear[2]) * a, a};
}

std::vector<PresetColor> paddedColors(const std::vector<PresetColor>& colors, size_t count) {
    // Must come before the loop below, because back() on an empty vector is undefined.
    if (colors.empty()) {
        return std::vector<PresetColor>(count, PresetColor{kFallbackGrey, kFallbackGrey, kFallbackGrey});
    }
    std::vector<PresetColor> padded = colors;
    while (padded.size() < count) {
        // With colours A, B and a count of 4 the result is A, B, B, B. A list longer than `count`
        // is returned whole; the recipes simply index its first entries.
        padded.push_back(colors.back());
    }
    return padded;
}

std::pair<int, int> workingSize(int canvasWidth, int canvasHeight) {
    // Capping the scale at 1 keeps small canvases from being enlarged here. A 1920 x 1080 canvas
    // gets s = 1/6 and becomes 320 x 180. The minimum side can change the aspect ratio of very
    // long canvases, so the readers scale x and y separately.
    const double s = std::min(kBackgroundMaxEdge / std::max(canvasWidth, canvasHeight), 1.0);
    return {std::max(kBackgroundMinSide, static_cast<int>(std::round(s * canvasWidth))),
            std::max(kBackgroundMinSide, static_cast<int>(std::round(s * canvasHeight)))};
}

double blurSigma(int workingWidth, int workingHeight) {
    return static_cast<float>(std::max(workingWidth, workingHeight) * kBackgroundBlurShare);
}

LinearRaster auroraBackground(const std::vector<PresetColor>& colors, int w, int h, OutputColorSpace space) {
    const auto c = paddedColors(colors, 4);
    const LinearColor c0 = workingColor(c[0], space), c1 = workingColor(c[1], space);
    const LinearColor c2 = workingColor(c[2], space), c3 = workingColor(c[3], space);
    // Glow centres are shares of each side but radii are shares of the longer side, so the glows
    // stay circular whatever the aspect ratio.
    const double m = std::max(w, h);
    // The negated angle gives the inverse rotation, computed once here instead of per pixel.
    const double cosine = std::cos(-kAuroraBandRotation);
    const double sine = std::sin(-kAuroraBandRotation);
    return draw(w, h, [&](double x, double y) {
        // With y up, (0, h) to (w, 0) runs from the top left corner to the bottom right one.
        LinearColor colour = mix(c0, c1, along(x, y, 0, h, w, 0));
        colour = over(glow(c2, kAuroraGlow1Alpha, std::hypot(x - kAuroraGlow1X * w, y - kAuroraGlow1Y * h),
                           kAuroraGlow1Radius * m),
                      colour);
        colour = over(glow(c2, kAuroraGlow2Alpha, std::hypot(x - kAuroraGlow2X * w, y - kAuroraGlow2Y * h),
                           kAuroraGlow2Radius * m),
                      colour);
        // The band is a glow at the origin, scaled, rotated, then moved: undo those steps for this pixel.
        const double tx = x - kAuroraBandX * w;
        const double ty = y - kAuroraBandY * h;
        const double rx = tx * cosine - ty * sine;
        const double ry = tx * sine + ty * cosine;
        // Dividing by a scale stretches the glow along that axis: with a scale of 2, a pixel 100
        // away counts as 50 away.
        const double distance = std::hypot(rx / kAuroraBandScaleX, ry / kAuroraBandScaleY);
        return over(glow(c3, kAuroraBandAlpha, distance, kAuroraBandRadius * m), colour);
    });
}

LinearRaster paperBackground(const std::vector<PresetColor>& colors, int w, int h, OutputColorSpace space) {
    const auto c = paddedColors(colors, 2);
    const LinearColor c0 = workingColor(c[0], space), c1 = workingColor(c[1], space);
    const LinearColor white = workingColor(PresetColor{1, 1, 1}, space);
    const double m = std::max(w, h);
    return draw(w, h, [&](double x, double y) {
        const double distance = std::hypot(x - kPaperVignetteX * w, y - kPaperVignetteY * h);
        // The vignette is 0 up to the inner radius and 1 from the outer radius on. The two radii
        // must differ, or the division has no meaning.
        const double t = std::clamp((distance - kPaperVignetteInner * m) /
                                        ((kPaperVignetteOuter - kPaperVignetteInner) * m),
                                    0.0, 1.0);
        LinearColor colour = over(scaled(c1, kPaperVignetteAlpha * t), c0);
        return over(glow(white, kPaperHighlightAlpha,
                         std::hypot(x - kPaperHighlightX * w, y - kPaperHighlightY * h), kPaperHighlightRadius * m),
                    colour);
    });
}

LinearRaster meshBackground(const std::vector<PresetColor>& colors, int w, int h, OutputColorSpace space) {
    const auto c = paddedColors(colors, 4);
    const LinearColor c0 = workingColor(c[0], space), c1 = workingColor(c[1], space);
    const LinearColor c2 = workingColor(c[2], space), c3 = workingColor(c[3], space);
    const double m = std::max(w, h);
    return draw(w, h, [&](double x, double y) {
        const double across = along(x, y, 0, 0, w, 0);
        const LinearColor top = mix(c0, c1, across);
        const LinearColor bottom = mix(c2, c3, across);
        // Bilinear blend of four corners: c0 top left, c1 top right, c2 bottom left, c3 bottom
        // right. The vertical position is 0 at the bottom, hence `bottom` as the first argument.
        LinearColor colour = mix(bottom, top, along(x, y, 0, 0, 0, h));
        colour = over(glow(c1, kMeshGlow1Alpha, std::hypot(x - kMeshGlow1X * w, y - kMeshGlow1Y * h),
                           kMeshGlow1Radius * m),
                      colour);
        return over(glow(c2, kMeshGlow2Alpha, std::hypot(x - kMeshGlow2X * w, y - kMeshGlow2Y * h),
                         kMeshGlow2Radius * m),
                    colour);
    });
}

float paperGrain(int x, int y) {
    constexpr float kNoiseScale = 1.0f / 16777215.0f; // 24 bits of the hash
    // The mask keeps 24 bits, which a float represents exactly, so noise spans 0 to 1 with both
    // ends included.
    const float noise = static_cast<float>(hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) & 0xFFFFFFu) * kNoiseScale;
    return static_cast<float>(kGrainBase + kGrainRange * noise);
}

Background makeBackground(BackgroundPreset::Family family, const std::vector<PresetColor>& colors, int width,
                          int height, OutputColorSpace space) {
    Background background;
    // At least one pixel per side, because workingSize and the readers divide by these values.
    background.canvasWidth = std::max(1, width);
    background.canvasHeight = std::max(1, height);
    const auto [w, h] = workingSize(background.canvasWidth, background.canvasHeight);
    switch (family) {
    case BackgroundPreset::Family::aurora:
        background.drawing = auroraBackground(colors, w, h, space);
        break;
    case BackgroundPreset::Family::paper:
        background.drawing = paperBackground(colors, w, h, space);
        // Only a flag is set here: grain drawn into the small raster would be smoothed away by the
        // blur below.
        background.grain = true;
        break;
    case BackgroundPreset::Family::mesh:
        background.drawing = meshBackground(colors, w, h, space);
        break;
    }
    gaussianBlur(background.drawing, blurSigma(w, h));
    return background;
}

LinearColor Background::pixel(int x, int y) const {
    const double sx = static_cast<double>(drawing.width) / canvasWidth;
    const double sy = static_cast<double>(drawing.height) / canvasHeight;
    LinearColor colour = drawing.sampleClamped((x + 0.5) * sx, (y + 0.5) * sy);
    if (grain) {
        const float g = paperGrain(x, y);
        colour.r *= g, colour.g *= g, colour.b *= g;
    }
    return colour;
}

void Background::fillRow(int y, LinearColor* row) const {
    // Interpolate the drawing's two nearest rows once, then only horizontally per pixel.
    const double sy = static_cast<double>(drawing.height) / canvasHeight;
    // Subtracting 0.5 turns a centre position into a row index. With 180 rows for a 1080 row
    // canvas, y = 3 gives 3.5 / 6 - 0.5 = 0.083: row 0 with a little of row 1. Clamping repeats
    // the edge rows and keeps fy non-negative, so the cast below rounds down.
    const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, static_cast<double>(drawing.height - 1));
    const int y0 = static_cast<int>(fy);
    const int y1 = std::min(y0 + 1, drawing.height - 1);
    const auto ty = static_cast<float>(fy - y0);
    // The compositor calls this from several threads at once, so each needs its own scratch row.
    // Its allocation is reused between calls, and every entry is overwritten before being read.
    thread_local std::vector<LinearColor> blended;
    blended.resize(static_cast<size_t>(drawing.width));
    for (int x = 0; x < drawing.width; ++x) {
        const LinearColor& a = drawing.at(x, y0);
        const LinearColor& b = drawing.at(x, y1);
        blended[static_cast<size_t>(x)] = {a.r + (b.r - a.r) * ty, a.g + (b.g - a.g) * ty, a.b + (b.b - a.b) * ty, 1.0f};
    }
    const double sx = static_cast<double>(drawing.width) / canvasWidth;
    const double lastColumn = drawing.width - 1;
    for (int x = 0; x < canvasWidth; ++x) {
        const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, lastColumn);
        const int x0 = static_cast<int>(fx);
        const int x1 = std::min(x0 + 1, drawing.width - 1);
        const auto tx = static_cast<float>(fx - x0);
        const LinearColor& a = blended[static_cast<size_t>(x0)];
        const LinearColor& b = blended[static_cast<size_t>(x1)];
        LinearColor colour{a.r + (b.r - a.r) * tx, a.g + (b.g - a.g) * tx, a.b + (b.b - a.b) * tx, 1.0f};
        if (grain) {
            // Grain is looked up by canvas position, not drawing position, so it stays one pixel
            // fine and matches pixel().
            const float g = paperGrain(x, y);
            colour.r *= g, colour.g *= g, colour.b *= g;
        }
        row[x] = colour;
    }
}

} // namespace quillory::BeautifyRenderer
