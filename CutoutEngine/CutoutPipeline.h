// SPDX-License-Identifier: GPL-3.0-or-later
// The blocking stages of one cut-out: decode upright, find the subjects, scale their mask to the output,
// composite over transparency or white, optionally trim to the subjects plus a margin, encode PNG.
#pragma once

#include "CutoutOptions.h"
#include "ForegroundDetector.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <vector>

namespace quillory::CutoutPipeline {

// Pictures up to this long side are decoded once at full size; larger ones are detected on a
// kDetectionEdge decode and written from a separate kFullDecodeEdge decode, so no output is ever larger.
inline constexpr int kFullDecodeEdge = 4096;
inline constexpr int kDetectionEdge = 3072;
// Pictures this small hold no subject the detector can find: they are answered "no subject" before anything
// is decoded or the subject model is read. The detector finds none in pictures with a side under 3 pixels, or
// with both sides under 8, but does find bold shapes in 8 x 8, 12 x 5 or 16 x 3 pictures.
inline constexpr int kSmallestSubjectShortSide = 3;
inline constexpr int kSmallestSubjectLongSide = 8;
[[nodiscard]] constexpr bool isTooSmallForASubject(int width, int height) {
    return std::min(width, height) < kSmallestSubjectShortSide ||
           std::max(width, height) < kSmallestSubjectLongSide;
}

struct Rendered {
    std::vector<std::uint8_t> png;
    int instanceCount = 0;
    int pixelWidth = 0;
    int pixelHeight = 0;
};

// Throws QuilloryError (imageDecodingFailed, noForegroundSubjectDetected, renderPipelineFailed,
// encodingFailed) or CancellationError.
[[nodiscard]] Rendered render(const std::filesystem::path& input, const CutoutOptions& options,
                              const ForegroundDetector& detector, const std::stop_token& stop);

// The mask resampled (Lanczos) to exactly width x height and clamped to 0...1.
[[nodiscard]] std::vector<float> scaleMask(const ForegroundMask& mask, int width, int height);

} // namespace quillory::CutoutPipeline
