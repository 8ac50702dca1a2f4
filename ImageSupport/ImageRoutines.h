// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing pictures for the cut-out and beautify engines: open a file, read its size, orientation
// and profile, decode it upright at a bounded size, choose the colour space to write, and encode PNG/TIFF.
// Decoded pixels are 8-bit RGBA with straight alpha, top row first, in sRGB or Display P3 (any other source
// profile, CMYK included, is converted to sRGB while decoding).
#pragma once

#include "ColorProfiles.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct _VipsImage; // libvips' image type, kept out of this header

namespace quillory {

// An opened picture file: its header has been read, no pixels yet.
struct OpenedImage {
    std::filesystem::path url;
    std::shared_ptr<::_VipsImage> header;
};

struct ImageInfo {
    int pixelWidth = 0;  // as stored (before orientation)
    int pixelHeight = 0;
    int orientation = 1; // EXIF 1...8
    bool isDisplayP3 = false;
};

// A decoded picture in memory, in the pixel layout above.
struct RGBAImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // width * height * 4 bytes
    // "Display P3" when the pixels are in that space, "sRGB" otherwise.
    std::string colorSpaceName;

    [[nodiscard]] bool hasTransparency() const;
};

// Throws QuilloryError::imageDecodingFailed(file name) when no decoder accepts the file.
[[nodiscard]] OpenedImage openImage(const std::filesystem::path& url);

// Throws QuilloryError::imageDecodingFailed(fileName) when the size is missing or not positive, and
// QuilloryError::fileTooLarge(fileName) when it is over the pixel budget.
[[nodiscard]] ImageInfo readImageInfo(const OpenedImage& source, const std::string& fileName);

// The first picture of the file, turned upright, with its long side at most maxPixelSize (never enlarged,
// at least 1 pixel a side). Throws imageDecodingFailed(fileName) for broken or truncated files and for
// results beyond the pixel budget. The pixels go into `storage`'s memory when it is large enough (memory a
// process already has is much faster to write than new memory).
[[nodiscard]] RGBAImage orientedThumbnail(const OpenedImage& source, int maxPixelSize,
                                          const std::string& fileName,
                                          std::vector<std::uint8_t> storage = {});

// Display P3 when asked for or when the pixels are already in it, sRGB otherwise.
[[nodiscard]] OutputColorSpace outputColorSpace(const RGBAImage& image, bool preferDisplayP3);

struct PixelView {
    const std::uint8_t* pixels;
    int width;
    int height;
    int bands; // 3 (RGB) or 4 (RGBA, straight alpha)
    bool ignoreFourthByte = false; // 4 bytes per pixel, written as opaque RGB
};

struct PNGOptions {
    bool unfiltered = false; // row filter None: faster, for pictures that compress poorly anyway
};

// Throws QuilloryError::encodingFailed("png-destination" / "png-finalize").
[[nodiscard]] std::vector<std::uint8_t> encodePNG(const PixelView& image, OutputColorSpace space,
                                                  PNGOptions options = {});
// Throws QuilloryError::encodingFailed("tiff-destination" / "tiff-finalize").
[[nodiscard]] std::vector<std::uint8_t> encodeTIFF(const PixelView& image, OutputColorSpace space);
// quality in 0...1. Throws QuilloryError::encodingFailed("jpeg-destination" / "jpeg-finalize").
[[nodiscard]] std::vector<std::uint8_t> encodeJPEG(const PixelView& image, OutputColorSpace space, double quality);

[[nodiscard]] inline PixelView pixelView(const RGBAImage& image) {
    return PixelView{image.rgba.data(), image.width, image.height, 4};
}

} // namespace quillory
