// SPDX-License-Identifier: GPL-3.0-or-later
// Opening an image file, decoding its primary image at full size or as a bounded thumbnail with or without
// its orientation applied, and encoding pixels into JPEG, PNG or HEIC at an optional quality. Pixels come
// from libvips (HEIC/AVIF through libheif); the metadata facts from readImageProperties.
// The type is sniffed from the file's content, never taken from its name. Every full-size decode is bounded
// by the process-wide pixel budget, so a decompression bomb fails before anything is allocated.
#pragma once

#include "FileBytes.h"
#include "Metadata/ImageSourceInfo.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

struct _VipsImage;

namespace quillory::ImageCodec {

// A decoded bitmap held in memory; move-only.
class DecodedImage {
public:
    DecodedImage() = default;
    explicit DecodedImage(_VipsImage* image); // takes ownership
    DecodedImage(DecodedImage&&) noexcept = default;
    DecodedImage& operator=(DecodedImage&&) noexcept = default;
    ~DecodedImage();

    [[nodiscard]] std::int64_t width() const;
    [[nodiscard]] std::int64_t height() const;
    [[nodiscard]] int bands() const;
    [[nodiscard]] _VipsImage* vipsImage() const { return image_.get(); }

private:
    struct Unref {
        void operator()(_VipsImage* image) const;
    };
    std::unique_ptr<_VipsImage, Unref> image_;
};

// The type identifier sniffed from a file's first bytes ("public.jpeg", "public.heic", "public.avif", ...);
// empty when the bytes are no image format known here.
[[nodiscard]] std::string sniffTypeIdentifier(std::span<const std::uint8_t> head);

// Opens the file and reads its facts; imageDecodingFailed(file name) when it is no readable image.
[[nodiscard]] ImageSourceInfo readSourceInfo(const std::filesystem::path& url);

// Decodes the primary image: as stored, or as a thumbnail whose long side is at most the bound (never larger
// than stored), with the orientation applied to the pixels when `applyTransform` is set and it is not 1.
// imageDecodingFailed(file name, detail "decode") when no image comes out or the picture exceeds the pixel
// budget.
[[nodiscard]] DecodedImage decodeImage(const ImageSourceInfo& info, std::int64_t maxPixelSize, bool fullImage,
                                       bool applyTransform);

// Encodes into "public.jpeg", "public.png" or "public.heic"; quality 0...1 for the lossy ones. Only the
// orientation (when not 1) and the colour profile are written. encodingFailed("image: no <id> encoder") for a
// type without encoder, encodingFailed("image: <id> finalize") when encoding fails.
[[nodiscard]] Bytes encode(const DecodedImage& image, const std::string& typeIdentifier,
                           std::optional<double> quality, std::int64_t orientation);

// The same, taking the picture: it is freed as soon as the encoder no longer needs it, for HEIC before the
// HEVC encoder allocates its own buffers.
[[nodiscard]] Bytes encode(DecodedImage&& image, const std::string& typeIdentifier,
                           std::optional<double> quality, std::int64_t orientation);

// Whether `encode` can write the type.
[[nodiscard]] bool destinationSupports(const std::string& typeIdentifier);

} // namespace quillory::ImageCodec
