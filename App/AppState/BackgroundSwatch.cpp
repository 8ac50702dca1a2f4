// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackgroundSwatch.h"

#include "BackgroundPresets.h"

#include <algorithm>

namespace quillory {

// Builds the list of preset swatches once, on the first call, and hashes a swatch from its id and
// colours.
const std::vector<BackgroundSwatch>& backgroundSwatches() {
    static const std::vector<BackgroundSwatch> swatches = [] {
        std::vector<BackgroundSwatch> result;
        for (const BackgroundPreset& preset : BackgroundPresets::all()) {
            // A preset with five colours gives its first three, one with two gives both.
            const std::size_t count = std::min<std::size_t>(3, preset.colors.size());
            result.push_back({preset.id, {preset.colors.begin(), preset.colors.begin() + count}});
        }
        return result;
    }();
    return swatches;
}

} // namespace quillory

std::size_t
std::hash<quillory::BackgroundSwatch>::operator()(const quillory::BackgroundSwatch& swatch) const noexcept {
    std::size_t seed = std::hash<std::string>{}(swatch.id);
    for (const quillory::PresetColor& color : swatch.colors) {
        // Mixing in the shifted seed makes the result depend on the order of the colours.
        seed ^= std::hash<quillory::PresetColor>{}(color) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    }
    return seed;
}
