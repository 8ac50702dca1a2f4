// SPDX-License-Identifier: GPL-3.0-or-later
// The generated backdrop of a beautified picture. Each family's recipe is drawn at no more than a few hundred
// pixels, blurred, and then read back bilinearly at canvas size while the final picture is composited, so a
// backdrop costs the same for any canvas and is never held at full size.
#pragma once

#include "BackgroundPreset.h"
#include "ColorProfiles.h"
#include "LinearRaster.h"

#include <vector>

namespace quillory::BeautifyRenderer {

// A preset colour (sRGB) in the linear light of the output space, opaque unless `alpha` says otherwise.
[[nodiscard]] LinearColor workingColor(const PresetColor& color, OutputColorSpace space, double alpha = 1.0);

// At least `count` colours: the last one repeated, or mid grey when there is none.
[[nodiscard]] std::vector<PresetColor> paddedColors(const std::vector<PresetColor>& colors, size_t count);

struct Background {
    int canvasWidth = 0;
    int canvasHeight = 0;
    LinearRaster drawing; // blurred, at the working size
    bool grain = false;   // paper: multiplied by a fine fixed grain at canvas size

    // The opaque background colour of canvas pixel (x, y), top row 0.
    [[nodiscard]] LinearColor pixel(int x, int y) const;
    // The same for a whole canvas row: `row` holds canvasWidth colours.
    void fillRow(int y, LinearColor* row) const;
};

// Working size for a canvas: long side at most 320, each side at least 8.
[[nodiscard]] std::pair<int, int> workingSize(int canvasWidth, int canvasHeight);
[[nodiscard]] double blurSigma(int workingWidth, int workingHeight);

[[nodiscard]] Background makeBackground(BackgroundPreset::Family family, const std::vector<PresetColor>& colors,
                                        int width, int height, OutputColorSpace space);

// The three recipes at the working size, unblurred.
[[nodiscard]] LinearRaster auroraBackground(const std::vector<PresetColor>& colors, int w, int h, OutputColorSpace space);
[[nodiscard]] LinearRaster paperBackground(const std::vector<PresetColor>& colors, int w, int h, OutputColorSpace space);
[[nodiscard]] LinearRaster meshBackground(const std::vector<PresetColor>& colors, int w, int h, OutputColorSpace space);

// The grain factor (0.95...1.05) of canvas pixel (x, y): fixed for a given position.
[[nodiscard]] float paperGrain(int x, int y);

} // namespace quillory::BeautifyRenderer
