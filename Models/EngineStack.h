// SPDX-License-Identifier: GPL-3.0-or-later
// The engines' media stacks (libvips, FFmpeg, OpenCV, tesseract, poppler, qpdf and everything they bring) are
// close to three hundred shared libraries: loading them takes most of a second and about ninety megabytes
// before a program has done anything. A program that starts at login and may never be given a file must not
// pay that, so the engines are built into a module (libquillory-engine-stacks.so) that is loaded the first
// time an engine is used. This file makes engines that load the stack on first use (LoadableModule finds and
// loads it).
#pragma once

#include "EngineProtocols.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillory {

// What the engine-stack module hands out through its one C entry point.
struct EngineStackEntries {
    std::shared_ptr<MediaCompressing> (*makeCompressor)();
    std::shared_ptr<CutoutProcessing> (*makeCutoutProcessor)();
    std::shared_ptr<ImageBeautifying> (*makeBeautifier)();
    std::shared_ptr<PictureProviding> (*makePictureProvider)();
};

inline constexpr const char* kEngineStackModule = "libquillory-engine-stacks.so";
inline constexpr const char* kEngineStackEntryPoint = "quilloryEngineStackEntries";
using EngineStackEntryPoint = const EngineStackEntries* (*)();

namespace EngineStack {

// The module's entries, loading it on first use. Throws QuilloryError::renderPipelineFailed("engine stack:
// ...") when the module can't be found or loaded (a broken installation).
[[nodiscard]] const EngineStackEntries& entries();

// Whether the module has been loaded in this process.
[[nodiscard]] bool isLoaded();

} // namespace EngineStack

// Engines that load the stack the first time they are used, on the worker pool, and then pass every call on
// to the real engine. A stack that can't be loaded fails the call with entries()' error.
[[nodiscard]] std::shared_ptr<MediaCompressing> makeLazyCompressor();
[[nodiscard]] std::shared_ptr<CutoutProcessing> makeLazyCutoutProcessor();
[[nodiscard]] std::shared_ptr<ImageBeautifying> makeLazyBeautifier();
[[nodiscard]] std::shared_ptr<PictureProviding> makeLazyPictureProvider();

} // namespace quillory
