// SPDX-License-Identifier: GPL-3.0-or-later
// The picture data that other programs receive from us when they paste a copied output or take a dragged
// one: PNG and TIFF. Every decode goes through libvips with a pixel cap, so a picture that declares an
// enormous size is refused before anything is allocated, and every result is capped in bytes, since the
// application keeps it for as long as the clipboard or the drag offers it.
#pragma once

#include "EngineProtocols.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <stop_token>
#include <vector>

namespace quillory::PictureTransferEncoder {

// The largest picture re-encoded for a receiver; bigger ones get no picture data, only the file.
inline constexpr std::int64_t kMaxReencodedPixels = 40'000'000;
// The largest data handed over in one form: a file's own bytes or a re-encoding.
inline constexpr std::int64_t kMaxTransferBytes = 256LL * 1024 * 1024;

// True when `bytes` start with the PNG signature followed by an IHDR chunk of the right length.
[[nodiscard]] bool hasPNGSignature(std::span<const std::uint8_t> bytes);

// PNG data for a file: a ".png" file's own bytes when they carry a PNG signature, otherwise the file decoded
// and encoded as PNG. Empty when the file can't be read or decoded, or is over the limits.
[[nodiscard]] std::vector<std::uint8_t> pngData(const std::filesystem::path& file,
                                                const std::stop_token& stop,
                                                std::int64_t maxPixels = kMaxReencodedPixels);

// The file decoded and encoded as TIFF (LZW); empty on failure or over the limits.
[[nodiscard]] std::vector<std::uint8_t> tiffData(const std::filesystem::path& file,
                                                 const std::stop_token& stop,
                                                 std::int64_t maxPixels = kMaxReencodedPixels);

// The asked forms; throws CancellationError when `stop` is requested between them.
[[nodiscard]] PictureTransferData make(const std::filesystem::path& file, PictureTransferForms forms,
                                       const std::stop_token& stop);

} // namespace quillory::PictureTransferEncoder
