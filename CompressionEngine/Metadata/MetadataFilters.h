// SPDX-License-Identifier: GPL-3.0-or-later
// Byte-level metadata filters for PNG and WebP: chunks are dropped or copied as byte ranges, image data is
// never decoded. An orientation other than 1 survives as a minimal 26-byte EXIF block, which the HEIF blanker
// also writes. Failures are QuilloryError::imageDecodingFailed without a file name (the caller names the
// file) and with a short stage text as detail ("png chunk", ...).
#pragma once

#include "FileBytes.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace quillory {

// The CRC-32 of PNG and zlib (reflected 0xEDB88320, initial 0xFFFFFFFF, final complement); 0 for no bytes.
[[nodiscard]] std::uint32_t crc32(std::span<const std::uint8_t> data);

// A complete PNG chunk: length, type, data, CRC over type and data.
[[nodiscard]] Bytes pngChunk(std::string_view type, std::span<const std::uint8_t> data);

// The 26-byte big-endian TIFF structure holding one Orientation entry (clamped to 1...8).
[[nodiscard]] Bytes orientationEXIF(std::int64_t orientation);

// Drops eXIf, tEXt, zTXt, iTXt and tIME chunks and stops at IEND; an orientation other than 1 is written back
// in an eXIf chunk right after IHDR. Returns the input unchanged when nothing was dropped.
[[nodiscard]] Bytes stripPNGChunks(std::span<const std::uint8_t> file, std::int64_t orientation);

// Drops "EXIF" and "XMP " chunks, fixes the VP8X flags and the RIFF size; an orientation other than 1 is
// appended as an EXIF chunk when the file has a VP8X chunk. Returns the input unchanged when nothing was
// dropped.
[[nodiscard]] Bytes stripWebPChunks(std::span<const std::uint8_t> file, std::int64_t orientation);

} // namespace quillory
