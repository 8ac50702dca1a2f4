// SPDX-License-Identifier: GPL-3.0-or-later
// The family compressors the media compressor routes presets to: one code path per family of presets (still
// images, video, GIF, PDF). Each runs inside the call's hidden work folder and follows the contract of
// StagedOutput.h. Kept as a table of functions so that the compressor's own duties (checks, permits,
// placement, clean-up) are independent of any codec.
#pragma once

#include "CompressionPreset.h"
#include "EngineProtocols.h"
#include "StagedOutput.h"

#include <filesystem>
#include <functional>
#include <stop_token>
#include <vector>

namespace quillory {

using FamilyCompressor =
    std::function<StagedOutput(const std::filesystem::path& input, const std::filesystem::path& workFolder,
                               CompressionPreset preset, const ProgressHandler& onProgress, std::stop_token stop)>;

// Writes the inputs, in name order, as one document at `mergedOutput`.
using PDFMerger = std::function<void(const std::vector<std::filesystem::path>& inputs,
                                     const std::filesystem::path& mergedOutput, std::stop_token stop)>;

struct FamilyCompressors {
    // One per family; a preset's row names its family.
    FamilyCompressor image;
    FamilyCompressor video;
    FamilyCompressor gif;
    FamilyCompressor pdf;
    PDFMerger mergePDFs;

    [[nodiscard]] const FamilyCompressor& of(CompressorFamily family) const;

    // The real codecs of this build.
    [[nodiscard]] static FamilyCompressors standard();
};

} // namespace quillory
