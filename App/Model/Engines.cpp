// SPDX-License-Identifier: GPL-3.0-or-later
#include "Engines.h"

#include "ImageBeautifier.h"
#include "MediaCompressor.h"
#include "RenameEngineAdapter.h"
#include "RenameUndoManager.h"
#include "SmartFilenameEngine.h"
#include "VisionCutoutProcessor.h"
#include "VisionOCRService.h"

#include <chrono>

namespace quillory {

// Builds the bundle by aggregate initialization, so the four pointers must stand in the field
// order of Engines. One undo history is made here and handed to the filename engine, which the
// rename adapter then takes together with the text recognition service.
Engines Engines::makeDefault() {
    SmartFilenameEngine::Options options;
    options.useLanguageModel = true;
    options.modelTimeout = std::chrono::seconds(3);
    auto undoHistory = std::make_shared<RenameUndoManager>(SmartFilenameEngine::kUndoCapacity);
    return Engines{
        std::make_shared<VisionCutoutProcessor>(),
        std::make_shared<MediaCompressor>(),
        std::make_shared<ImageBeautifier>(),
        std::make_shared<RenameEngineAdapter>(SmartFilenameEngine(options, std::move(undoHistory)),
                                              VisionOCRService()),
    };
}

} // namespace quillory
