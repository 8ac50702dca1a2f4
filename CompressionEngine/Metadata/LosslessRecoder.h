// SPDX-License-Identifier: GPL-3.0-or-later
// Lossless rewrites for formats whose metadata can't be cut out byte-wise: TIFF (every directory, its coded
// strips or tiles copied as stored, only pixel-layout and coding tags, colour profile and resolution carried
// over) and BMP (pixels re-written by a small writer of our own). Every page is checked against the pixel
// budget.
#pragma once

#include "Metadata/MetadataFilters.h"

#include <cstdint>
#include <span>

namespace quillory::LosslessRecoder {

// All directories in order. Each keeps its compression and coded samples byte for byte (with the predictor,
// JPEG tables and YCbCr tags they need) for none, LZW, PackBits, Deflate, JPEG, CCITT, LZMA, ZSTD and WebP;
// a page in any other scheme is decoded and written with LZW. The orientation (when not 1) only on the first
// directory. imageDecodingFailed("frame <i>") for a page that does not read, encodingFailed("strip: lossless
// destination"/"strip: lossless finalize") otherwise.
[[nodiscard]] Bytes copyTIFFWithoutMetadata(std::span<const std::uint8_t> file, std::int64_t orientation);

// The BMP's pixels as an uncompressed 24-bit (or 32-bit with alpha) bottom-up BMP.
[[nodiscard]] Bytes rewriteBMP(std::span<const std::uint8_t> file);

} // namespace quillory::LosslessRecoder
