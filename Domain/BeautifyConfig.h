// SPDX-License-Identifier: GPL-3.0-or-later
// The settings of one beautify result: background preset, canvas shape, corner rounding, padding, shadow.
#pragma once

#include "EnumText.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace quillory {

enum class BeautifyAspectRatio { automatic, landscape16x9, portrait3x4, square1x1 };

template <>
struct EnumTraits<BeautifyAspectRatio> {
    // "auto" is a C++ keyword, so the case is spelled out; its stored text stays "auto".
    static constexpr std::array<std::pair<BeautifyAspectRatio, std::string_view>, 4> cases{{
        {BeautifyAspectRatio::automatic, "auto"},
        {BeautifyAspectRatio::landscape16x9, "landscape16x9"},
        {BeautifyAspectRatio::portrait3x4, "portrait3x4"},
        {BeautifyAspectRatio::square1x1, "square1x1"},
    }};
};

// Canvas width over height; absent for auto (the canvas follows the image).
[[nodiscard]] std::optional<double> ratio(BeautifyAspectRatio aspect);

enum class CornerRadiusLevel { small, medium, large };

template <>
struct EnumTraits<CornerRadiusLevel> {
    static constexpr std::array<std::pair<CornerRadiusLevel, std::string_view>, 3> cases{{
        {CornerRadiusLevel::small, "small"},
        {CornerRadiusLevel::medium, "medium"},
        {CornerRadiusLevel::large, "large"},
    }};
};

// The corner radius as a fraction of the image's shorter edge.
[[nodiscard]] double shortEdgeFraction(CornerRadiusLevel level);

struct BeautifyConfig {
    std::string presetID;
    BeautifyAspectRatio aspectRatio;
    CornerRadiusLevel cornerRadiusLevel;
    double paddingRatio;
    double shadowIntensity;

    bool operator==(const BeautifyConfig&) const = default;
};

// Coded as a keyed record of its field names; every key is required and enumerations must be known texts.
void to_json(nlohmann::json& json, const BeautifyConfig& config);
void from_json(const nlohmann::json& json, BeautifyConfig& config); // throws nlohmann::json::exception

} // namespace quillory
