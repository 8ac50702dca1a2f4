// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompressionWorkers.h"

#include "ImageCompression.h"
#include "PDFCompressor.h"
#include "PDFMerge.h"
#include "QuilloryError.h"

namespace quillory {
namespace {

// A route whose codec is not part of this build fails like an encoder that can't run.
CompressionWorker unavailable(const char* stage) {
    return [stage](const std::filesystem::path&, const std::filesystem::path&, CompressionPreset,
                   const ProgressHandler&, std::stop_token) -> StagedOutput {
        throw QuilloryError::encodingFailed(stage);
    };
}

} // namespace

CompressionWorkers CompressionWorkers::standard() {
    CompressionWorkers workers;
    workers.image = [](const std::filesystem::path& input, const std::filesystem::path& workFolder,
                       CompressionPreset preset, const ProgressHandler&, std::stop_token stop) {
        return ImageCompressor::compress(input, workFolder, preset, stop);
    };
    workers.video = unavailable("video: no encoder");
    workers.gif = unavailable("gif: no encoder");
    workers.pdf = [](const std::filesystem::path& input, const std::filesystem::path& workFolder,
                     CompressionPreset preset, const ProgressHandler& onProgress, std::stop_token stop) {
        return compressPDF(input, preset, workFolder, onProgress, stop);
    };
    workers.mergePDFs = [](const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& merged,
                           std::stop_token stop) { (void)quillory::mergePDFs(inputs, merged, stop); };
    return workers;
}

} // namespace quillory
