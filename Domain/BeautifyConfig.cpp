// SPDX-License-Identifier: GPL-3.0-or-later
#include "BeautifyConfig.h"

#include "JsonCoding.h"

namespace quillory {

// Maps the canvas shape and corner settings to numbers, and codes a BeautifyConfig to and from
// JSON with enumerations written as their stored texts. The return after each switch answers only
// a value outside the enumeration.
std::optional<double> ratio(BeautifyAspectRatio aspect) {
    switch (aspect) {
    case BeautifyAspectRatio::automatic:
        return std::nullopt;
    case BeautifyAspectRatio::landscape16x9:
        return 16.0 / 9.0;
    case BeautifyAspectRatio::portrait3x4:
        return 0.75;
    case BeautifyAspectRatio::square1x1:
        return 1.0;
    }
    return std::nullopt;
}

// On an image whose shorter edge is 1000 pixels the levels give radii of 12, 22 and 40.
double shortEdgeFraction(CornerRadiusLevel level) {
    switch (level) {
    case CornerRadiusLevel::small:
        return 0.012;
    case CornerRadiusLevel::medium:
        return 0.022;
    case CornerRadiusLevel::large:
        return 0.04;
    }
    return 0.022;
}

void to_json(nlohmann::json& out, const BeautifyConfig& config) {
    out = nlohmann::json{
        {"presetID", config.presetID},
        {"aspectRatio", std::string(rawValue(config.aspectRatio))},
        {"cornerRadiusLevel", std::string(rawValue(config.cornerRadiusLevel))},
        {"paddingRatio", config.paddingRatio},
        {"shadowIntensity", config.shadowIntensity},
    };
}

void from_json(const nlohmann::json& in, BeautifyConfig& config) {
    // The values follow the struct's field order, so the two ratios at the end would swap silently
    // if reordered. A missing key throws before the assignment, which leaves config as it was.
    config = BeautifyConfig{
        json::requiredString(in, "presetID"),
        json::requiredEnum<BeautifyAspectRatio>(in, "aspectRatio"),
        json::requiredEnum<CornerRadiusLevel>(in, "cornerRadiusLevel"),
        json::requiredDouble(in, "paddingRatio"),
        json::requiredDouble(in, "shadowIntensity"),
    };
}

} // namespace quillory
