// SPDX-License-Identifier: GPL-3.0-or-later
// WebP files are written with libwebp's one-call encoders from tightly packed, straight-alpha sRGB RGBA
// buffers. This file makes such buffers from decoded images, counts their distinct colours (to decide whether
// a lossless trial is worth it) and wraps the encoders.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

typedef struct _VipsImage VipsImage;

namespace quillory {

struct RGBAPixels {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> bytes; // width x height x 4, rows top to bottom, R G B A, straight alpha, sRGB
};

inline constexpr std::int64_t kLargestWebPSide = 16383;

// Converts a decoded image (any colour space, depth, band count) to 8-bit straight-alpha sRGB RGBA.
// Throws QuilloryError::encodingFailed ("rgba: empty image", "rgba: context").
[[nodiscard]] RGBAPixels rgbaPixels(VipsImage* image);

// True when the buffer holds at most `limit` distinct pixel values (alpha counts); stops at the first value
// beyond the limit. A trailing partial pixel is ignored.
[[nodiscard]] bool hasAtMostDistinctColors(std::int64_t limit, std::span<const std::uint8_t> pixels);

// The complete WebP file. Sides over 16383 are refused before libwebp is called.
// Throws QuilloryError::encodingFailed ("webp: dimension over 16383", "webp: encoder returned no data").
[[nodiscard]] std::vector<std::uint8_t> encodeWebP(std::int64_t width, std::int64_t height,
                                                   std::span<const std::uint8_t> rgba, bool lossless, float quality);

// The lossy file encodeWebP(width, height, bytes, false, quality) makes, from pixels the caller gives up:
// they are freed once libwebp has converted them to its own planes, before its encoder allocates, so the two
// never add up. Throws as encodeWebP does.
[[nodiscard]] std::vector<std::uint8_t> encodeLossyWebPReleasing(RGBAPixels pixels, float quality);

} // namespace quillory
