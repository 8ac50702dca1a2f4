// SPDX-License-Identifier: GPL-3.0-or-later
// Fixtures generated at test time: small pictures in every format, metadata written with exiv2 or libheif,
// pixel comparison after decoding, and a private temporary folder.
#pragma once

#include "Metadata/MetadataFilters.h"

#include <exiv2/exiv2.hpp>

#include <filesystem>
#include <functional>
#include <string>

namespace quillory::fixtures {

// A w x h gradient with `bands` bands (3 = RGB, 4 = RGBA, 1 = grey) saved by libvips with `format`, e.g.
// ".jpg[Q=90]", ".png", ".webp[lossless]", ".tif[compression=lzw]", ".gif", ".bmp".
Bytes makeImage(const std::string& format, int width, int height, int bands = 3);

// The bytes after exiv2 edited their metadata.
Bytes editMetadata(const Bytes& file, const std::function<void(Exiv2::Image&)>& edit);

// Camera-style metadata: Make, Model, DateTimeOriginal, a GPS position, XMP creator, IPTC city; orientation
// o.
void addCameraMetadata(Exiv2::Image& image, int orientation = 1, bool iptc = true);

// A HEIC (or, with `av1`, an AVIF) made with libheif, with optional EXIF (TIFF bytes, stored with a 4-byte
// header offset) and XMP items.
Bytes makeHEIC(int width, int height, const Bytes& exif, const std::string& xmp, bool av1 = false);

// Decoded pixels (8-bit, all bands) and the size; empty when the bytes don't decode.
struct Pixels {
    int width = 0;
    int height = 0;
    int bands = 0;
    Bytes data;
    bool operator==(const Pixels&) const = default;
};
Pixels decodePixels(const Bytes& file, int page = 0);

// An animated PNG of `frames` frames (the gradient of makeImage, the default image being the first frame):
// acTL and fcTL chunks with fdAT copies of the image data. libvips reads only the default image of it.
Bytes makeAPNG(int width, int height, int frames);

// The number of pages libvips sees.
int pageCount(const Bytes& file);

class TempDir {
public:
    TempDir();
    ~TempDir();
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    std::filesystem::path write(const std::string& name, const Bytes& data) const;

private:
    std::filesystem::path path_;
};

Bytes readAll(const std::filesystem::path& path);

} // namespace quillory::fixtures
