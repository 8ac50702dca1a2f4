// SPDX-License-Identifier: GPL-3.0-or-later
// Structure walkers for JPEG, PNG and GIF files: the JPEG segment rewriter that drops every metadata segment
// without touching the compressed picture, and scans that tell whether a file still carries metadata that a
// property reader does not report (text chunks with any keyword, JPEG comments and application segments, GIF
// comment and XMP blocks). Lengths are checked in 64 bits; a length past the end, a segment shorter than its
// header or a missing end marker fail with imageDecodingFailed without a file name (the caller names the file)
// and the detail "jpeg segment", "png chunk" or "gif block".
#pragma once

#include "Metadata/MetadataFilters.h"

#include <cstdint>
#include <span>

namespace quillory::ContainerScan {

// The JPEG with SOI, APP0 JFIF, APP2 ICC profile, APP14 Adobe, tables, frames and scans kept byte for byte
// and every other APPn, COM and anything after EOI removed; an orientation other than 1 is written as a
// minimal APP1 EXIF segment after SOI (and JFIF).
[[nodiscard]] Bytes stripJPEGSegments(std::span<const std::uint8_t> file, std::int64_t orientation);

// The JPEG with a minimal orientation APP1 (none when the orientation is 1) and the colour profile as APP2
// ICC_PROFILE segments (none when empty) inserted after SOI/JFIF. For encoder output without other metadata.
[[nodiscard]] Bytes insertJPEGOrientation(std::span<const std::uint8_t> file, std::int64_t orientation,
                                          std::span<const std::uint8_t> iccProfile = {});

// The PNG with an eXIf orientation chunk after IHDR (nothing when the orientation is 1).
[[nodiscard]] Bytes insertPNGOrientation(std::span<const std::uint8_t> file, std::int64_t orientation);

// True when the JPEG's segments and scans run from SOI to EOI, or the PNG's chunks to IEND; false for a
// truncated or malformed file.
[[nodiscard]] bool jpegIsComplete(std::span<const std::uint8_t> file);
[[nodiscard]] bool pngIsComplete(std::span<const std::uint8_t> file);

// The number of distinct pictures in a PNG: 1 for a still image; for an animated PNG (an acTL chunk before
// the image data) its frames, plus the default image when that is no frame of the animation. Decoders that
// only read the default image report one page for an animation, so the container is asked instead.
[[nodiscard]] std::int64_t pngImageCount(std::span<const std::uint8_t> file);

// True when the file holds metadata beyond what the EXIF/XMP property reader decides on: JPEG COM, APP13,
// APPn other than JFIF/Exif/XMP/ICC/Adobe, extended XMP, data after EOI; PNG tEXt/zTXt/iTXt (any keyword) and
// tIME, an eXIf chunk that is more than an orientation block; GIF comments and application blocks other than
// the looping and ICC ones. Throws on malformed structure.
[[nodiscard]] bool jpegHasExtraMetadata(std::span<const std::uint8_t> file);
[[nodiscard]] bool pngHasExtraMetadata(std::span<const std::uint8_t> file);
[[nodiscard]] bool gifHasExtraMetadata(std::span<const std::uint8_t> file);

} // namespace quillory::ContainerScan
