// SPDX-License-Identifier: GPL-3.0-or-later
// One limit for every full-size decode and render in the process. Dropping a decompression bomb (a tiny file
// that declares an enormous picture) must give a decoding error at once, never an out-of-memory kill; four
// image jobs may run together, so the limit leaves room for all of them.
#pragma once

#include <cstdint>
#include <limits>

namespace quillory {

inline constexpr std::int64_t kMaxDecodePixels = 250'000'000; // 250 megapixels (e.g. 15,800 x 15,800)
inline constexpr std::int64_t kMaxImageEdge = 100'000;        // no side of a decoded picture may exceed this

// True when a picture of width x height fits the budget (checked without overflow).
[[nodiscard]] constexpr bool fitsPixelBudget(std::int64_t width, std::int64_t height,
                                             std::int64_t budget = kMaxDecodePixels) {
    if (width <= 0 || height <= 0 || width > kMaxImageEdge || height > kMaxImageEdge) {
        return false;
    }
    return width <= budget / height;
}

} // namespace quillory
