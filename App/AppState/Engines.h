// SPDX-License-Identifier: GPL-3.0-or-later
// The four engines as the app state holds them: through their interfaces only. The bundle is a value;
// every run copies it into its job, so a run never reaches back into the app state for an engine.
#pragma once

#include "EngineProtocols.h"

#include <filesystem>
#include <memory>

namespace quillory {

struct Engines {
    std::shared_ptr<CutoutProcessing> cutout;
    std::shared_ptr<MediaCompressing> compressor;
    std::shared_ptr<ImageBeautifying> beautifier;
    std::shared_ptr<SmartRenameWorkflow> renamer;

    // The application's engines: proxies of one engine worker process, started on first use, which may
    // write inside `stagingRoot` (and the temporary folder). Renames in place and their undo (the last 200)
    // happen in this process.
    // `pictures`, when given, receives the same worker's picture engine (for the island's windows and the
    // data it hands to other programs; not the app state's).
    [[nodiscard]] static Engines makeDefault(const std::filesystem::path& stagingRoot,
                                             std::shared_ptr<PictureProviding>* pictures = nullptr);
    // A picture engine alone, in a worker of its own (for programs and tests without the other engines).
    [[nodiscard]] static std::shared_ptr<PictureProviding>
    makeDefaultPictures(const std::filesystem::path& stagingRoot);
};

} // namespace quillory
