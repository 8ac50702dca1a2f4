// SPDX-License-Identifier: GPL-3.0-or-later
// The engines' media stacks (libvips, FFmpeg, OpenCV, tesseract, poppler, qpdf and everything they bring) are
// close to three hundred shared libraries and parse files from anywhere. No program that starts at login
// loads them: the engines run in the engine worker process (WorkerProgram/), which the application starts on
// first use and talks to through the engine interfaces. These are the factories of the engines the worker
// serves, one of each, as the worker program's one table (EngineFactories.cpp).
#pragma once

#include "EngineProtocols.h"

#include <memory>

namespace quillory {

struct EngineFactories {
    std::shared_ptr<MediaCompressing> (*makeCompressor)();
    std::shared_ptr<CutoutProcessing> (*makeCutoutProcessor)();
    std::shared_ptr<ImageBeautifying> (*makeBeautifier)();
    // Name proposals and text reading; the worker serves nothing else of it (renaming stays with the
    // application).
    std::shared_ptr<SmartRenameWorkflow> (*makeRenamer)();
    // Pictures of files, picture data for other programs and dropped pictures.
    std::shared_ptr<PictureProviding> (*makePictureProvider)();
};

// The worker's table, made once.
[[nodiscard]] const EngineFactories& engineFactories();

} // namespace quillory
