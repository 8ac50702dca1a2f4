// SPDX-License-Identifier: GPL-3.0-or-later
// Opening an image file, decoding its primary image at full size or as a bounded thumbnail with or without
// its orientation applied, and encoding pixels into JPEG, PNG or HEIC at an optional quality. Pixels come
// from libvips (HEIC/AVIF through libheif); the metadata facts come from exiv2 and our own container scans.
// The type is sniffed from the file's content, never taken from its name. Every full-size decode is bounded
// by the process-wide pixel budget, so a decompression bomb fails before anything is allocated.
#pragma once

#include "ContentType.h"
#include "Metadata/MetadataFilters.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _VipsImage;

namespace quillory {

// What the metadata stripper decides on: the keys a property reader reports, in exiv2's naming
// ("Exif.Photo.DateTimeOriginal", "Iptc.Application2.City"), the top-level XMP paths ("dc:creator"), and the
// container scan's verdict on metadata that no key reports (comments, text chunks, application segments).
struct ImageProperties {
    std::vector<std::string> exifKeys;
    std::vector<std::string> iptcKeys;
    std::vector<std::string> xmpPaths;
    std::optional<int> orientation; // the EXIF orientation tag, when present
    bool readable = true;           // false when the property reader failed on this file
    bool extraMetadata = false;     // the container holds metadata outside the keys above
};

namespace ImageCompressor {

struct SourceInfo {
    std::filesystem::path url;
    std::optional<ContentType> type; // absent when the identifier has no content type
    std::string typeIdentifier;      // e.g. "public.jpeg", "org.webmproject.webp"
    std::int64_t frameCount = 1;
    std::int64_t primaryIndex = 0;
    ImageProperties properties;
    std::int64_t orientation = 1; // EXIF orientation 1...8 of the primary image
    std::int64_t width = 0;
    std::int64_t height = 0;
};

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
[[nodiscard]] SourceInfo readSourceInfo(const std::filesystem::path& url);

// The metadata facts of the given bytes of a file of the given type.
[[nodiscard]] ImageProperties readImageProperties(std::span<const std::uint8_t> file,
                                                  const std::string& typeIdentifier);

// Decodes the primary image: as stored, or as a thumbnail whose long side is at most the bound (never larger
// than stored), with the orientation applied to the pixels when `applyTransform` is set and it is not 1.
// imageDecodingFailed(file name, detail "decode") when no image comes out or the picture exceeds the pixel
// budget.
[[nodiscard]] DecodedImage decodeImage(const SourceInfo& info, std::int64_t maxPixelSize, bool fullImage,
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

} // namespace ImageCompressor
} // namespace quillory
