// SPDX-License-Identifier: GPL-3.0-or-later
// The settings of one cut-out result.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace quillory {

struct CutoutOptions {
    bool trimTransparentEdges; // crop the result to the subjects plus a margin
    double paddingRatio;       // that margin, as a fraction of the subject rectangle's own width / height
    bool solidWhiteBackground; // composite over opaque white instead of transparency

    bool operator==(const CutoutOptions&) const = default;
};

void to_json(nlohmann::json& json, const CutoutOptions& options);
void from_json(const nlohmann::json& json, CutoutOptions& options); // throws nlohmann::json::exception

} // namespace quillory
