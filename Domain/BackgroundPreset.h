// SPDX-License-Identifier: GPL-3.0-or-later
// A named background for beautified screenshots: a family (which recipe draws it) and its colours. Ids are
// stored in preferences, so they are stable identifiers.
#pragma once

#include "EnumText.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

struct PresetColor {
    double red = 0; // sRGB components in 0...1
    double green = 0;
    double blue = 0;
    bool operator==(const PresetColor&) const = default; // -0 equals 0, so equal values hash alike below
};

struct BackgroundPreset {
    enum class Family { aurora, paper, mesh };

    std::string id;
    Family family = Family::aurora;
    std::vector<PresetColor> colors;
    bool operator==(const BackgroundPreset&) const = default;
};

// rawValue / fromRawValue / allCases of EnumText.h: "aurora", "paper", "mesh", exact and case-sensitive.
template <>
struct EnumTraits<BackgroundPreset::Family> {
    static constexpr std::array<std::pair<BackgroundPreset::Family, std::string_view>, 3> cases{{
        {BackgroundPreset::Family::aurora, "aurora"},
        {BackgroundPreset::Family::paper, "paper"},
        {BackgroundPreset::Family::mesh, "mesh"},
    }};
};

} // namespace quillory

template <>
struct std::hash<quillory::PresetColor> {
    size_t operator()(const quillory::PresetColor& color) const noexcept {
        // Adding 0.0 turns -0 into +0, so values that compare equal hash equal.
        size_t seed = 0;
        for (const double component : {color.red, color.green, color.blue}) {
            seed ^= std::hash<double>{}(component + 0.0) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
        }
        return seed;
    }
};
