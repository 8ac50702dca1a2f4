// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompressionWorkers.h"

#include "Images/ImageCompressor.h"
#include "PDF/PDFCompressor.h"
#include "PDF/PDFMerge.h"
#include "QuilloryError.h"
#include "Video/VideoGIFMaker.h"
#include "Video/VideoTranscoder.h"

namespace quillory {

// Builds a table of functions that adapts each codec to one shared signature, so the caller picks
// a worker by family and needs no knowledge of codecs. Each lambda passes on only the arguments
// its codec takes, in that codec's order: images drop the progress handler, GIFs the preset.
// Nothing is captured, so the table may outlive this call.
CompressionWorkers CompressionWorkers::standard() {
    CompressionWorkers workers;
    workers.image = [](const std::filesystem::path& input, const std::filesystem::path& workFolder,
                       CompressionPreset preset, const ProgressHandler&, std::stop_token stop) {
        return ImageCompressor::compress(input, workFolder, preset, stop);
    };
    workers.video = [](const std::filesystem::path& input, const std::filesystem::path& workFolder,
                       CompressionPreset preset, const ProgressHandler& onProgress, std::stop_token stop) {
        return compressVideo(input, workFolder, preset, VideoCompressionConfiguration::standard(), onProgress, stop);
    };
    workers.gif = [](const std::filesystem::path& input, const std::filesystem::path& workFolder,
                     CompressionPreset, const ProgressHandler& onProgress, std::stop_token stop) {
        return makeGIF(input, workFolder, onProgress, stop);
    };
    workers.pdf = [](const std::filesystem::path& input, const std::filesystem::path& workFolder,
                     CompressionPreset preset, const ProgressHandler& onProgress, std::stop_token stop) {
        return compressPDF(input, preset, workFolder, onProgress, stop);
    };
    // The qualified name reaches the free function; unqualified, it would find the member of the
    // same name. Its result is dropped because this worker returns nothing.
    workers.mergePDFs = [](const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& merged,
                           std::stop_token stop) { (void)quillory::mergePDFs(inputs, merged, stop); };
    return workers;
}

// The reference is into this table and ends with it. PDF is returned after the switch, so each
// path yields a worker.
const CompressionWorker& CompressionWorkers::of(CompressionWorkerFamily family) const {
    switch (family) {
    case CompressionWorkerFamily::image:
        return image;
    case CompressionWorkerFamily::video:
        return video;
    case CompressionWorkerFamily::gif:
        return gif;
    case CompressionWorkerFamily::pdf:
        break;
    }
    return pdf;
}

} // namespace quillory
