// SPDX-License-Identifier: GPL-3.0-or-later
// Image bytes that other programs receive from us (drag-out, clipboard) or give us (raw image drops). Every
// decode goes through libvips with a pixel cap, so a picture that declares an enormous size is refused before
// anything is allocated, and nothing here runs at copy or drag-start time: callers ask only when a receiver
// asks for the data.
#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <filesystem>

namespace quillory::ImageData {

// The largest picture re-encoded for a receiver (PNG or TIFF); bigger ones get no image data, only the file.
inline constexpr std::int64_t kReencodeMaxPixels = 40'000'000;
// The largest file whose own bytes are handed over unchanged.
inline constexpr std::int64_t kMaxPassThroughBytes = 256LL * 1024 * 1024;

// True when `bytes` start with the PNG signature followed by an IHDR chunk of the right length.
[[nodiscard]] bool hasPNGSignature(const QByteArray& bytes);

// True when the file name's extension (any letter case) is registered as an image type. The contents are
// not looked at.
[[nodiscard]] bool isImageFileName(const std::filesystem::path& path);

// PNG data for a file: a ".png" file's own bytes when they carry a PNG signature, otherwise the file decoded
// and encoded as PNG. Empty when the file can't be read or decoded, or is larger than `maxPixels`.
[[nodiscard]] QByteArray pngDataForFile(const std::filesystem::path& path,
                                        std::int64_t maxPixels = kReencodeMaxPixels);

// The file decoded and encoded as TIFF (LZW); empty on failure or over `maxPixels`.
[[nodiscard]] QByteArray tiffDataForFile(const std::filesystem::path& path,
                                         std::int64_t maxPixels = kReencodeMaxPixels);

// Encoded picture bytes of any format libvips reads (PNG, JPEG, TIFF, WebP, GIF, ...) re-encoded as PNG;
// empty when they don't decode or exceed `maxPixels`.
[[nodiscard]] QByteArray pngDataFromEncoded(const QByteArray& encoded,
                                            std::int64_t maxPixels = kReencodeMaxPixels);

// A picture already in memory encoded as PNG; empty for a null image or one over `maxPixels`.
[[nodiscard]] QByteArray pngDataFromImage(const QImage& image, std::int64_t maxPixels = kReencodeMaxPixels);

} // namespace quillory::ImageData
