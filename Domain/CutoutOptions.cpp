// SPDX-License-Identifier: GPL-3.0-or-later
#include "CutoutOptions.h"

#include "JsonCoding.h"

namespace quillory {

// Maps cut-out options to and from a JSON object with three keys named after the members. Reading
// builds a complete value before assigning it, so a throwing field helper leaves the target
// unchanged.
void to_json(nlohmann::json& out, const CutoutOptions& options) {
    out = nlohmann::json{
        {"trimTransparentEdges", options.trimTransparentEdges},
        {"paddingRatio", options.paddingRatio},
        {"solidWhiteBackground", options.solidWhiteBackground},
    };
}

void from_json(const nlohmann::json& in, CutoutOptions& options) {
    options = CutoutOptions{
        json::requiredBool(in, "trimTransparentEdges"),
        json::requiredDouble(in, "paddingRatio"),
        json::requiredBool(in, "solidWhiteBackground"),
    };
}

} // namespace quillory
