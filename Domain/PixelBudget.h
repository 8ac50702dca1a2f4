// SPDX-License-Identifier: GPL-3.0-or-later
// One limit for every full-size decode and render in the process. Dropping a decompression bomb (a tiny file
// that declares an enormous picture) must give a decoding error at once, never an out-of-memory kill; four
// image jobs may run together, so the limit leaves room for all of them.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace quillory {

inline constexpr std::int64_t kMaxDecodePixels = 250'000'000; // 250 megapixels (e.g. 15,800 x 15,800)
inline constexpr std::int64_t kMaxImageEdge = 100'000;        // no side of a decoded picture may exceed this

// The largest video frame accepted: 8K and a little more (H.264 and HEVC top out at 8192 x 4320). A file that
// declares more costs gigabytes to decode, and would be scaled down to a small fraction of it anyway.
inline constexpr std::int64_t kMaxVideoFrameWidth = 8192;
inline constexpr std::int64_t kMaxVideoFrameHeight = 4352;

// True when a picture of width x height fits the budget (checked without overflow).
[[nodiscard]] constexpr bool fitsPixelBudget(std::int64_t width, std::int64_t height,
                                             std::int64_t budget = kMaxDecodePixels) {
    if (width <= 0 || height <= 0 || width > kMaxImageEdge || height > kMaxImageEdge) {
        return false;
    }
    return width <= budget / height;
}

// Throws QuilloryError::fileTooLarge(fileName) when a picture that declares width x height does not fit
// the budget: every action checks the size a file declares before it decodes anything.
void requirePixelBudget(std::int64_t width, std::int64_t height, const std::string& fileName);

} // namespace quillory
