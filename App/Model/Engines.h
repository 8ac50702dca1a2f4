// SPDX-License-Identifier: GPL-3.0-or-later
// The four engines as the application model holds them: through their interfaces only. The bundle is a value;
// every run copies it into its job, so a run never reaches back into the model for an engine.
#pragma once

#include "EngineProtocols.h"

#include <memory>

namespace quillory {

struct Engines {
    std::shared_ptr<CutoutProcessing> cutout;
    std::shared_ptr<MediaCompressing> compressor;
    std::shared_ptr<ImageBeautifying> beautifier;
    std::shared_ptr<RenameWorkflow> renamer;

    // The application's engines, one of each, on the shared worker pool. Names are asked of the language
    // model first (within 3 s; there is none on Linux, so the name builder answers) and the last 200 renames
    // in place can be undone.
    [[nodiscard]] static Engines makeDefault();
};

} // namespace quillory
