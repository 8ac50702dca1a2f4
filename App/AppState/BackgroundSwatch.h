// SPDX-License-Identifier: GPL-3.0-or-later
// How a beautify card's quick bar shows one background preset: its id and its first colours.
#pragma once

#include "BackgroundPreset.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quillory {

struct BackgroundSwatch {
    std::string id;
    std::vector<PresetColor> colors; // opaque sRGB colours, at most three

    bool operator==(const BackgroundSwatch&) const = default;
};

// One swatch per background preset, in catalogue order; built once, on first use.
[[nodiscard]] const std::vector<BackgroundSwatch>& backgroundSwatches();

} // namespace quillory

template <> struct std::hash<quillory::BackgroundSwatch> {
    std::size_t operator()(const quillory::BackgroundSwatch& swatch) const noexcept;
};
