// SPDX-License-Identifier: GPL-3.0-or-later
// Test fixtures made at test time with libvips in a temporary folder that is removed afterwards.
#pragma once

#include "ImageRoutines.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillory::testing {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct Pixels {
    int width = 0;
    int height = 0;
    int bands = 3;
    std::vector<std::uint8_t> data;
};

// A picture whose colour varies with position, so orientation and crops are visible.
[[nodiscard]] Pixels patternPixels(int width, int height, int bands = 3);

struct SaveOptions {
    int orientation = 0;                // EXIF orientation written when not 0
    bool displayP3 = false;             // embed the Display P3 profile
    bool cmyk = false;                  // convert to CMYK before saving (JPEG)
    bool sixteenBit = false;            // PNG with 16 bits per sample
    int pages = 1;                      // GIF: the same picture repeated with changed colours as frames
};

// Saves by the file's extension (.png, .jpg, .gif, .tif). Fails the calling test on error.
void saveImage(const Pixels& pixels, const std::filesystem::path& path, const SaveOptions& options = {});

// Decodes a written file into straight RGBA for inspection.
[[nodiscard]] RGBAImage loadRGBA(const std::filesystem::path& path);

[[nodiscard]] std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);

} // namespace quillory::testing
