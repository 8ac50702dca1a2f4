// SPDX-License-Identifier: GPL-3.0-or-later
// Stacks background, wide soft shadow, tight contact shadow and image into the final 8-bit picture. The
// picture is evaluated row band by row band straight into the output bitmap, so no full-size float canvas
// ever exists: the only full-size buffers are the decoded image and the output itself.
#pragma once

#include "BackgroundPreset.h"
#include "BeautifyLayout.h"
#include "ColorProfiles.h"
#include "ImageRoutines.h"

#include <cstdint>
#include <stop_token>
#include <vector>

namespace quillory::BeautifyRenderer {

// Whether the image has visible transparency: its least opaque pixel is below the opaque threshold.
[[nodiscard]] bool hasTransparency(const RGBAImage& image);

// Shadow opacity for an intensity: none for 0, negative or non-finite, capped at intensity 1.
[[nodiscard]] double shadowAlpha(double intensity);

// Renders the picture into `rgbx` (4 bytes per pixel, canvas width x height, fourth byte 255). Colours are
// written in `space` (preset colours are converted into it). Throws CancellationError between bands.
void composite(const RGBAImage& image, const BeautifyRenderLayout& layout, BackgroundPreset::Family family,
               const std::vector<PresetColor>& colors, double shadowIntensity, OutputColorSpace space,
               std::uint8_t* rgbx, const std::stop_token& stop);

} // namespace quillory::BeautifyRenderer
