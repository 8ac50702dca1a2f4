// SPDX-License-Identifier: GPL-3.0-or-later
// Lossless re-encodes for formats whose metadata can't be cut out byte-wise: TIFF (every directory, samples
// decoded and re-compressed by libtiff, only pixel-layout tags, colour profile and resolution carried over)
// and BMP (pixels re-written by a small writer of our own). Every page is checked against the pixel budget.
#pragma once

#include "Metadata/MetadataFilters.h"

#include <cstdint>
#include <span>

namespace quillory::LosslessRecoder {

// All directories in order; compression kept when none (1), LZW (5) or PackBits (32773), else LZW; the
// orientation (when not 1) only on the first directory. imageDecodingFailed(detail "frame <i>") for a page that does
// not decode, encodingFailed("strip: lossless destination"/"strip: lossless finalize") otherwise.
[[nodiscard]] Bytes copyTIFFWithoutMetadata(std::span<const std::uint8_t> file, std::int64_t orientation);

// The BMP's pixels as an uncompressed 24-bit (or 32-bit with alpha) bottom-up BMP.
[[nodiscard]] Bytes rewriteBMP(std::span<const std::uint8_t> file);

} // namespace quillory::LosslessRecoder
