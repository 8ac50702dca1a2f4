// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestImages.h"

#include "VipsRuntime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quillory::testing {

// Makes the files the image tests read: a temporary folder, a computed pixel pattern, and a
// libvips chain that turns the pattern into the requested format. saveImage passes one image
// handle through the optional steps, each run by check, which replaces the handle with the step's
// result. loadRGBA goes the other way and uses the routines under test to read a file back.
TempFolder::TempFolder() {
    // mkdtemp overwrites the X characters in place, so this must be a writable string, and it
    // holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillory-cutout-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Pixels patternPixels(int width, int height, int bands) {
    Pixels pixels{width, height, bands, std::vector<std::uint8_t>(static_cast<size_t>(width) * height * bands)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = pixels.data.data() + (static_cast<size_t>(y) * width + x) * bands;
            // Red runs from 0 at the left to 255 at the right; at width 60, x = 30 gives 7650 / 59
            // = 129. The max avoids dividing by zero when the width is 1.
            p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
            if (bands > 2) {
                p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
                p[2] = 128;
            }
            if (bands == 2 || bands == 4) {
                // The last band is alpha: at width 40, columns 0 to 19 get 255 and 20 to 39 get
                // 96. A single column gets 96, since 0 < 0 is false.
                p[bands - 1] = static_cast<std::uint8_t>(x < width / 2 ? 255 : 96);
            }
        }
    }
    return pixels;
}

namespace {
// `out` is read after the operation ran (arguments of one call are evaluated in no fixed order).
template <class Operation>
void check(Operation&& operation, VipsImageHandle& image) {
    VipsImage* out = nullptr;
    const int status = operation(&out);
    // Taken into a handle before the status check, so an output set by a failing operation is
    // released too.
    VipsImageHandle next(out);
    if (status != 0) {
        const std::string message = vips_error_buffer();
        vips_error_clear();
        throw std::runtime_error("fixture: " + message);
    }
    // Replaced only now because the operation usually reads the old image as its input.
    image = std::move(next);
}
} // namespace

void saveImage(const Pixels& pixels, const std::filesystem::path& path, const SaveOptions& options) {
    ensureVipsStarted();
    VipsImageHandle image(vips_image_new_from_memory_copy(pixels.data.data(), pixels.data.size(), pixels.width,
                                                          pixels.height, pixels.bands, VIPS_FORMAT_UCHAR));
    ASSERT_TRUE(image);
    image->Type = pixels.bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
    if (options.pages > 1) {
        std::vector<VipsImage*> frames(static_cast<size_t>(options.pages), image.get());
        std::vector<VipsImageHandle> owned;
        for (int i = 1; i < options.pages; ++i) {
            check([&](VipsImage** out) { return vips_invert(image.get(), out, nullptr); }, owned.emplace_back());
            // The raw pointers in frames stay valid when owned grows, since only the handles move.
            frames[static_cast<size_t>(i)] = owned.back().get();
        }
        // One column stacks the frames: three of 40 by 30 become 40 by 90, and page-height 30
        // tells the GIF saver where to cut.
        check([&](VipsImage** out) { return vips_arrayjoin(frames.data(), out, options.pages, "across", 1, nullptr); }, image);
        vips_image_set_int(image.get(), "page-height", pixels.height);
    }
    if (options.sixteenBit) {
        // 257 maps 8 bits exactly onto 16, as 255 * 257 = 65535. The result is floating point,
        // hence the cast that follows.
        check([&](VipsImage** out) { return vips_linear1(image.get(), out, 257.0, 0.0, nullptr); }, image);
        check([&](VipsImage** out) { return vips_cast_ushort(image.get(), out, nullptr); }, image);
        image->Type = pixels.bands <= 2 ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_RGB16;
    }
    if (options.cmyk) {
        check([&](VipsImage** out) { return vips_icc_export(image.get(), out, "output_profile", "cmyk", nullptr); }, image);
    }
    if (options.displayP3) {
        // Only attaches the profile; the pixel values are not converted.
        const auto& profile = ColorProfiles::profileBytes(OutputColorSpace::displayP3);
        vips_image_set_blob_copy(image.get(), VIPS_META_ICC_NAME, profile.data(), profile.size());
    }
    if (options.orientation != 0) {
        vips_image_set_int(image.get(), VIPS_META_ORIENTATION, options.orientation);
    }
    // libvips evaluates lazily, so errors from the steps above may first appear here.
    const int status = vips_image_write_to_file(image.get(), path.c_str(), nullptr);
    if (status != 0) {
        const std::string message = vips_error_buffer();
        vips_error_clear();
        FAIL() << "fixture " << path << ": " << message;
    }
}

RGBAImage loadRGBA(const std::filesystem::path& path) {
    const OpenedImage source = openImage(path);
    const ImageInfo info = readImageInfo(source, path.filename().string());
    return orientedThumbnail(source, std::max(info.pixelWidth, info.pixelHeight), path.filename().string());
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

} // namespace quillory::testing
