// SPDX-License-Identifier: GPL-3.0-or-later
#include "FamilyCompressors.h"

#include "Images/ImageCompressor.h"
#include "PDF/PDFCompressor.h"
#include "PDF/PDFMerge.h"
#include "QuilloryError.h"
#include "Video/VideoGIFMaker.h"
#include "Video/VideoTranscoder.h"

namespace quillory {

// Fills the table through which callers reach a codec by family: of() selects an entry, and its
// lambda rearranges the common arguments for the codec behind it. Still images report no progress
// and GIFs ignore the preset, so those parameters stay unnamed. The lambdas hold no state, which
// lets the table be copied freely.
FamilyCompressors FamilyCompressors::standard() {
    FamilyCompressors compressors;
    compressors.image = [](const std::filesystem::path& input, const std::filesystem::path& workFolder,
                           CompressionPreset preset, const ProgressHandler&, std::stop_token stop) {
        return ImageCompressor::compress(input, workFolder, preset, stop);
    };
    compressors.video = [](const std::filesystem::path& input, const std::filesystem::path& workFolder,
                           CompressionPreset preset, const ProgressHandler& onProgress, std::stop_token stop) {
        return compressVideo(input, workFolder, preset, VideoCompressionConfiguration::standard(), onProgress, stop);
    };
    compressors.gif = [](const std::filesystem::path& input, const std::filesystem::path& workFolder,
                         CompressionPreset, const ProgressHandler& onProgress, std::stop_token stop) {
        return makeGIF(input, workFolder, onProgress, stop);
    };
    compressors.pdf = [](const std::filesystem::path& input, const std::filesystem::path& workFolder,
                         CompressionPreset preset, const ProgressHandler& onProgress, std::stop_token stop) {
        return compressPDF(input, preset, workFolder, onProgress, stop);
    };
    // Inside this class the bare name means the member, hence the namespace in front of the call.
    // The merge result is discarded, as the function type returns void.
    compressors.mergePDFs = [](const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& merged,
                               std::stop_token stop) { (void)quillory::mergePDFs(inputs, merged, stop); };
    return compressors;
}

// Returns a reference, not a copy, so the table must outlive its use. The PDF case leaves the
// switch for the final return.
const FamilyCompressor& FamilyCompressors::of(CompressorFamily family) const {
    switch (family) {
    case CompressorFamily::image:
        return image;
    case CompressorFamily::video:
        return video;
    case CompressorFamily::gif:
        return gif;
    case CompressorFamily::pdf:
        break;
    }
    return pdf;
}

} // namespace quillory
