// SPDX-License-Identifier: GPL-3.0-or-later
// The engines the engine worker serves.
#include "EngineFactories.h"

#include "CutoutProcessor.h"
#include "Executor.h"
#include "ImageBeautifier.h"
#include "MediaCompressor.h"
#include "PictureProvider.h"
#include "RenameUndoManager.h"
#include "SmartRenameAdapter.h"
#include "SmartRenameEngine.h"
#include "TextRecognitionService.h"

#include <chrono>

namespace quillory {

const EngineFactories& engineFactories() {
    static const EngineFactories factories{
        []() -> std::shared_ptr<MediaCompressing> { return std::make_shared<MediaCompressor>(); },
        []() -> std::shared_ptr<CutoutProcessing> { return std::make_shared<CutoutProcessor>(); },
        []() -> std::shared_ptr<ImageBeautifying> { return std::make_shared<ImageBeautifier>(); },
        []() -> std::shared_ptr<SmartRenameWorkflow> {
            // Names are asked of the language model first (within 3 s; there is none on Linux, so the name
            // builder answers). The undo history is the application's; this one is never used.
            SmartRenameEngine::Options options;
            options.useLanguageModel = true;
            options.modelTimeout = std::chrono::seconds(3);
            return std::make_shared<SmartRenameAdapter>(
                SmartRenameEngine(options, std::make_shared<RenameUndoManager>(1)), TextRecognitionService());
        },
        []() -> std::shared_ptr<PictureProviding> {
            // Pictures have threads of their own: a thumbnail never waits for a pool that long videos and
            // PDFs keep busy. As many as the picture engine runs at once.
            static ThreadPool* const pool = new ThreadPool(static_cast<unsigned>(
                PictureProvider::concurrentPictures() + PictureProvider::kConcurrentTransfers));
            return std::make_shared<PictureProvider>(*pool);
        },
    };
    return factories;
}

} // namespace quillory
