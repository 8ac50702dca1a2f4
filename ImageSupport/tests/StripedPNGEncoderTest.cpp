// SPDX-License-Identifier: GPL-3.0-or-later
// The striped PNG is checked twice: decoded by libvips (as every other program would read it), and its IDAT
// data inflated by zlib as one stream, which fails on a wrong Adler-32 or a strip joined at the wrong place.
#include "StripedPNGEncoder.h"

#include "ImageRoutines.h"
#include "QuilloryError.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace quillory {
namespace {

using testing::loadRGBA;
using testing::patternPixels;
using testing::TempFolder;

std::uint32_t bigEndian(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// The IDAT chunks' data joined, after checking every chunk's CRC. Empty when a CRC is wrong.
std::vector<std::uint8_t> imageData(const std::vector<std::uint8_t>& png) {
    std::vector<std::uint8_t> data;
    for (size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = bigEndian(png.data() + at);
        const std::uint8_t* type = png.data() + at + 4;
        const uLong crc = crc32(crc32(0, nullptr, 0), type, length + 4);
        if (crc != bigEndian(type + 4 + length)) {
            return {};
        }
        if (std::memcmp(type, "IDAT", 4) == 0) {
            data.insert(data.end(), type + 4, type + 4 + length);
        }
        at += 12 + length;
    }
    return data;
}

// The rows inflated from the zlib stream, or an empty vector when zlib refuses it.
std::vector<std::uint8_t> inflated(const std::vector<std::uint8_t>& stream, size_t expected) {
    std::vector<std::uint8_t> out(expected);
    uLongf length = expected;
    if (uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())) != Z_OK ||
        length != expected) {
        return {};
    }
    return out;
}

std::vector<std::uint8_t> encodePixels(const testing::Pixels& pixels, int threads) {
    const size_t rowBytes = static_cast<size_t>(pixels.width) * pixels.bands;
    return StripedPNGEncoder::encode(
        {pixels.width, pixels.height, pixels.bands, OutputColorSpace::sRGB},
        [&](int first, int count, std::uint8_t* out) {
            std::memcpy(out, pixels.data.data() + first * rowBytes, count * rowBytes);
        },
        threads);
}

TEST(StripedPNGEncoder, WritesOneValidStreamThatDecodesToTheRowsWhateverTheThreadCount) {
    const TempFolder folder;
    struct Case {
        int width;
        int height;
        int bands;
    };
    // One pixel; strips of two rows (the widest rows allowed); many strips of many rows; RGB and RGBA.
    for (const Case& c : {Case{1, 1, 4}, Case{100'000, 5, 4}, Case{900, 1500, 4}, Case{517, 999, 3}}) {
        testing::Pixels pixels = patternPixels(c.width, c.height, c.bands);
        if (c.bands == 4) {
            for (size_t i = 3; i < pixels.data.size(); i += 4 * 7) {
                pixels.data[i] = static_cast<std::uint8_t>(i * 13); // varied transparency
            }
        }
        const auto png = encodePixels(pixels, 3);
        EXPECT_EQ(png, encodePixels(pixels, 1)) << c.width << "x" << c.height;

        const auto rows = inflated(imageData(png), (static_cast<size_t>(c.width) * c.bands + 1) * c.height);
        ASSERT_FALSE(rows.empty()) << c.width << "x" << c.height << ": not one valid zlib stream";

        const auto path = folder / (std::to_string(c.width) + "x" + std::to_string(c.height) + ".png");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        const RGBAImage decoded = loadRGBA(path);
        ASSERT_EQ(decoded.width, c.width);
        ASSERT_EQ(decoded.height, c.height);
        for (size_t i = 0; i < static_cast<size_t>(c.width) * c.height; ++i) {
            for (int b = 0; b < c.bands; ++b) {
                ASSERT_EQ(decoded.rgba[i * 4 + b], pixels.data[i * c.bands + b]) << c.width << " pixel " << i;
            }
        }
    }
}

TEST(StripedPNGEncoder, ARowSourceThatThrowsStopsTheEncoding) {
    const auto failing = [](int first, int, std::uint8_t*) {
        if (first > 100) {
            throw std::runtime_error("stopped");
        }
    };
    EXPECT_THROW((void)StripedPNGEncoder::encode({2000, 2000, 4, OutputColorSpace::sRGB}, failing, 4),
                 std::runtime_error);
    try {
        (void)StripedPNGEncoder::encode({0, 10, 4, OutputColorSpace::sRGB}, failing);
        ADD_FAILURE() << "an empty picture was encoded";
    } catch (const QuilloryError& error) {
        EXPECT_EQ(error.errorCase(), QuilloryError::Case::encodingFailed);
    }
}

} // namespace
} // namespace quillory
