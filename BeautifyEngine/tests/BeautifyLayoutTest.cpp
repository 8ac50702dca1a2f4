// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackgroundGenerator.h"
#include "BeautifyCompositor.h"
#include "BeautifyLayout.h"
#include "BeautifyRenderer.h"
#include "PixelBudget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillory {
namespace {

// Pins down the renderer's arithmetic without opening a picture file: canvas and margin geometry,
// scaling for previews, the pixel budget, shadow strength and background colours.
// BeautifyRenderer::layout turns a size and a config into full-size geometry, which scaled and
// planRender then shrink, so an error in the layout also surfaces in the scaling tests. NaN and
// infinity recur as inputs because each must give a defined result.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The values go in by position, so the order must follow the struct's fields; the closing 1.0 is
// full shadow intensity.
BeautifyConfig config(double padding, BeautifyAspectRatio aspect = BeautifyAspectRatio::automatic,
                      CornerRadiusLevel corner = CornerRadiusLevel::medium) {
    return BeautifyConfig{"aurora_indigo", aspect, corner, padding, 1.0};
}

TEST(BeautifyLayout, Table) {
    using A = BeautifyAspectRatio;
    using C = CornerRadiusLevel;
    struct Case {
        int width, height;
        BeautifyConfig config;
        BeautifyLayout expected;
    };
    // The margin is a share of the long side, and the canvas then grows in one direction to reach
    // the aspect. First row: 0.12 x 1600 = 192, giving 1984 x 1384; 16:9 widens that to 2460, and
    // the image starts at (2460 - 1600) / 2 = 430. A ratio of 3 acts as 1, while infinity acts as
    // 0. The corner radius stays within half the short side: 4 for a height of 8.
    const std::vector<Case> cases = {
        {1600, 1000, config(0.12, A::landscape16x9), {1600, 1000, 192, 2460, 1384, 430, 192, 22}},
        {1000, 500, config(0.12), {1000, 500, 120, 1240, 740, 120, 120, 11}},
        {1000, 500, config(0.12, A::square1x1), {1000, 500, 120, 1240, 1240, 120, 370, 11}},
        {1000, 500, config(0.12, A::portrait3x4), {1000, 500, 120, 1240, 1653, 120, 576, 11}},
        {1000, 500, config(0), {1000, 500, 0, 1000, 500, 0, 0, 11}},
        {1000, 500, config(3), {1000, 500, 1000, 3000, 2500, 1000, 1000, 11}},
        {1000, 500, config(kNaN), {1000, 500, 0, 1000, 500, 0, 0, 11}},
        {1000, 500, config(-0.5), {1000, 500, 0, 1000, 500, 0, 0, 11}},
        {1000, 500, config(kInfinity), {1000, 500, 0, 1000, 500, 0, 0, 11}},
        {10, 8, config(0), {10, 8, 0, 10, 8, 0, 0, 4}},
        {400, 300, config(0, A::automatic, C::small), {400, 300, 0, 400, 300, 0, 0, 6}},
        {400, 300, config(0, A::automatic, C::large), {400, 300, 0, 400, 300, 0, 0, 12}},
        {0, -5, config(0), {1, 1, 0, 1, 1, 0, 0, 0.5}},
        {101, 100, config(0, A::square1x1), {101, 100, 0, 101, 101, 0, 0, 6}}, // odd pixel to the bottom
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BeautifyRenderer::layout(c.width, c.height, c.config), c.expected)
            << c.width << "x" << c.height << " padding " << c.config.paddingRatio;
    }
}

TEST(BeautifyLayout, ScalingForRenders) {
    const BeautifyLayout layout = BeautifyRenderer::layout(1600, 1000, config(0.12, BeautifyAspectRatio::landscape16x9));
    const BeautifyRenderLayout full = layout.scaled(1);
    EXPECT_EQ(full, (BeautifyRenderLayout{2460, 1384, {430, 192, 1600, 1000}, 22, 1, 1000}));
    EXPECT_EQ(layout.scaled(0.5), (BeautifyRenderLayout{1230, 692, {215, 96, 800, 500}, 11, 0.5, 500}));
    // Scales above 1 act as 1, so a render is not enlarged; zero is raised to a tiny positive
    // scale.
    EXPECT_EQ(layout.scaled(7), full);
    EXPECT_DOUBLE_EQ(layout.scaled(0).scale, 0.0001);

    struct Case {
        std::optional<double> maxEdge;
        int canvasWidth, canvasHeight, decodeSize;
    };
    // An edge of 512 gives the scale 512 / 2460: the height 1384 becomes 288, and the decode size
    // 1600 x 0.208 = 333.01 is rounded up to 334, so the decoded picture isn't smaller than its
    // place. An edge of 4 is raised to 16; absent, NaN and infinite edges mean no limit.
    for (const Case& c : {Case{512, 512, 288, 334}, Case{4, 16, 9, 11}, Case{5000, 2460, 1384, 1600},
                          Case{std::nullopt, 2460, 1384, 1600}, Case{kInfinity, 2460, 1384, 1600},
                          Case{kNaN, 2460, 1384, 1600}}) {
        const auto plan = BeautifyRenderer::planRender(layout, 1600, c.maxEdge);
        EXPECT_EQ((std::tuple{plan.layout.canvasWidth, plan.layout.canvasHeight, plan.decodeSize}),
                  (std::tuple{c.canvasWidth, c.canvasHeight, c.decodeSize}))
            << (c.maxEdge ? *c.maxEdge : -1);
    }
}

TEST(BeautifyLayout, HugeCanvasesAreScaledIntoTheBudget) {
    // A 16000 x 16000 screenshot with the largest margin asks for a 48000 x 48000 canvas.
    const BeautifyLayout layout = BeautifyRenderer::layout(16000, 16000, config(1));
    ASSERT_EQ(layout.canvasWidth, 48000);
    // No edge limit is given, so the reduction comes from the budget alone. It has to use at least
    // 99 per cent of the budget and keep the image at a third of the canvas width.
    const auto plan = BeautifyRenderer::planRender(layout, 16000, std::nullopt);
    EXPECT_TRUE(fitsPixelBudget(plan.layout.canvasWidth, plan.layout.canvasHeight, BeautifyRenderer::kMaxCanvasPixels));
    EXPECT_GT(static_cast<double>(plan.layout.canvasWidth) * plan.layout.canvasHeight,
              0.99 * BeautifyRenderer::kMaxCanvasPixels);
    EXPECT_LT(plan.decodeSize, 16000);
    EXPECT_NEAR(plan.layout.imageRect.width / plan.layout.canvasWidth, 1.0 / 3, 1e-3);
}

TEST(BeautifyLayout, ShadowOpacity) {
    // Intensity is limited to 0...1 and multiplied by 0.45, so 0.65 gives 0.2925. Infinity counts
    // as invalid and gives 0, unlike 2, which gives the maximum.
    for (const auto& [intensity, alpha] : std::vector<std::pair<double, double>>{
             {0, 0}, {-1, 0}, {kNaN, 0}, {kInfinity, 0}, {2, 0.45}, {1, 0.45}, {0.65, 0.2925}}) {
        EXPECT_NEAR(BeautifyRenderer::shadowAlpha(intensity), alpha, 1e-12) << intensity;
    }
}

TEST(BackgroundGenerator, WorkingSizesAndColours) {
    struct Case {
        int width, height, workWidth, workHeight;
        double sigma;
    };
    // The long side shrinks to 320 and is not enlarged; 5000 x 20 would be 1.28 high, so the
    // height is held at 8. Sigma is 0.035 of the long side: 320 gives 11.2.
    for (const Case& c : {Case{4000, 3000, 320, 240, 11.2}, Case{300, 200, 300, 200, 10.5},
                          Case{5000, 20, 320, 8, 11.2}}) {
        const auto [w, h] = BeautifyRenderer::workingSize(c.width, c.height);
        EXPECT_EQ((std::pair{w, h}), (std::pair{c.workWidth, c.workHeight}));
        EXPECT_NEAR(BeautifyRenderer::blurSigma(w, h), c.sigma, 1e-5);
    }
    const PresetColor red{1, 0, 0};
    const PresetColor blue{0, 0, 1};
    // Short lists repeat their last colour, an empty list becomes mid grey, and a list longer than
    // asked for is not cut.
    EXPECT_EQ(BeautifyRenderer::paddedColors({red, blue}, 4), (std::vector<PresetColor>{red, blue, blue, blue}));
    EXPECT_EQ(BeautifyRenderer::paddedColors({}, 2), (std::vector<PresetColor>(2, PresetColor{0.5, 0.5, 0.5})));
    EXPECT_EQ(BeautifyRenderer::paddedColors({red, blue, red}, 2).size(), 3u);
    // An sRGB red lies inside Display P3: less than full red there, with some green.
    const LinearColor p3 = BeautifyRenderer::workingColor(red, OutputColorSpace::displayP3);
    EXPECT_LT(p3.r, 0.9f);
    EXPECT_GT(p3.g, 0.01f);
    EXPECT_FLOAT_EQ(BeautifyRenderer::workingColor(red, OutputColorSpace::sRGB).r, 1.0f);
}

TEST(BackgroundGenerator, BackgroundsAreOpaqueAndGrainIsFixed) {
    for (const auto& preset : {BackgroundPreset::Family::aurora, BackgroundPreset::Family::paper,
                               BackgroundPreset::Family::mesh}) {
        const auto background =
            BeautifyRenderer::makeBackground(preset, {{0.2, 0.3, 0.4}}, 900, 500, OutputColorSpace::sRGB);
        // fillRow gets a bare pointer, so the buffer must hold the full width of 900 pixels.
        std::vector<LinearColor> row(900);
        background.fillRow(250, row.data());
        for (const LinearColor& c : row) {
            ASSERT_FLOAT_EQ(c.a, 1.0f);
        }
        const LinearColor single = background.pixel(450, 250);
        // Single pixels and whole rows must agree, whichever way a caller reads the background.
        EXPECT_NEAR(single.g, row[450].g, 1e-5);
    }
    EXPECT_EQ(BeautifyRenderer::paperGrain(17, 33), BeautifyRenderer::paperGrain(17, 33));
    for (int i = 0; i < 1000; ++i) {
        const float g = BeautifyRenderer::paperGrain(i, i * 7);
        ASSERT_GE(g, 0.95f);
        ASSERT_LE(g, 1.05f);
    }
}

} // namespace
} // namespace quillory
