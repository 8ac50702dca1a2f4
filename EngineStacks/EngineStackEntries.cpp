// SPDX-License-Identifier: GPL-3.0-or-later
// The engine-stack module's one entry point: the engines a program gets once it has loaded the module.
#include "EngineStack.h"

#include "ImageBeautifier.h"
#include "MediaCompressor.h"
#include "PictureProvider.h"
#include "VisionCutoutProcessor.h"

extern "C" __attribute__((visibility("default"))) const quillory::EngineStackEntries*
quilloryEngineStackEntries() {
    using namespace quillory;
    static const EngineStackEntries entries{
        []() -> std::shared_ptr<MediaCompressing> { return std::make_shared<MediaCompressor>(); },
        []() -> std::shared_ptr<CutoutProcessing> { return std::make_shared<VisionCutoutProcessor>(); },
        []() -> std::shared_ptr<ImageBeautifying> { return std::make_shared<ImageBeautifier>(); },
        []() -> std::shared_ptr<PictureProviding> { return std::make_shared<PictureProvider>(); },
    };
    return &entries;
}
