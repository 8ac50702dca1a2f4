// SPDX-License-Identifier: GPL-3.0-or-later
// The still-image compressor: opens the image once, builds exactly one re-encoded candidate for the preset and
// keeps it only when it is smaller than the input (for the smart preset, noticeably smaller when lossy).
// Otherwise, and for animated or multi-page images, it stages the input itself (metadata stripped when that
// does not make it larger) marked as already optimal. The strip-only preset goes to the metadata stripper.
#pragma once

#include "CompressionPreset.h"
#include "Images/ImageCodec.h"
#include "StagedOutput.h"

#include <filesystem>
#include <stop_token>
#include <string>

namespace quillory::ImageCompressor {

struct Candidate {
    Bytes data;
    std::string fileExtension; // "jpg", "heic", "webp" or "png"
    bool lossy = false;
};

// The compressor. Throws the image layer's QuilloryErrors, unsupportedFileType for a non-image preset,
// outputWriteFailed when the staged file can't be written, or CancellationError.
[[nodiscard]] StagedOutput compress(const std::filesystem::path& input,
                                    const std::filesystem::path& workFolder, CompressionPreset preset,
                                    std::stop_token stop = {});

// The candidates of the smart, WebP and extreme methods with a preset's parameters (the benchmarks build them
// one by one).
[[nodiscard]] Candidate smartCandidate(const ImageSourceInfo& info, const ImagePresetParameters& parameters,
                                       std::stop_token stop = {});
[[nodiscard]] Candidate webPCandidate(const ImageCodec::DecodedImage& image, float quality,
                                      std::stop_token stop = {});
[[nodiscard]] Candidate extremeCandidate(const ImageSourceInfo& info, const ImagePresetParameters& parameters,
                                         std::stop_token stop = {});

} // namespace quillory::ImageCompressor
