// SPDX-License-Identifier: GPL-3.0-or-later
// The workers the media compressor routes presets to. Each runs inside the call's hidden work folder and
// follows the worker contract (StagedOutput.h). Kept as a table of functions so that the compressor's own
// duties (checks, permits, placement, clean-up) are independent of any codec.
#pragma once

#include "CompressionPreset.h"
#include "EngineProtocols.h"
#include "StagedOutput.h"

#include <filesystem>
#include <functional>
#include <stop_token>
#include <vector>

namespace quillory {

using CompressionWorker =
    std::function<StagedOutput(const std::filesystem::path& input, const std::filesystem::path& workFolder,
                               CompressionPreset preset, const ProgressHandler& onProgress, std::stop_token stop)>;

// Writes the inputs, in name order, as one document at `mergedOutput`.
using PDFMergeWorker = std::function<void(const std::vector<std::filesystem::path>& inputs,
                                          const std::filesystem::path& mergedOutput, std::stop_token stop)>;

struct CompressionWorkers {
    // One per worker family; a preset's row names its family.
    CompressionWorker image;
    CompressionWorker video;
    CompressionWorker gif;
    CompressionWorker pdf;
    PDFMergeWorker mergePDFs;

    [[nodiscard]] const CompressionWorker& of(CompressionWorkerFamily family) const;

    // The real codecs of this build.
    [[nodiscard]] static CompressionWorkers standard();
};

} // namespace quillory
