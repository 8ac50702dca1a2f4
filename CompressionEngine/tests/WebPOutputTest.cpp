// SPDX-License-Identifier: GPL-3.0-or-later
#include "Images/WebPOutput.h"
#include "QuilloryError.h"
#include "VipsRuntime.h"

#include <gtest/gtest.h>
#include <vips/vips.h>
#include <webp/decode.h>

#include <memory>

using namespace quillory;

namespace {

// Checks the conversion of libvips images to RGBA bytes, the colour count and the WebP encoders on
// tiny pictures built in memory. Source pictures go through `fromPixels`, whose `Image` result
// drops its libvips reference when it leaves scope. Expected bytes are written out by hand, while
// the releasing encoder is held against the output of `encodeWebP`. Refused sizes are compared by
// error text, which `stageOf` turns from an exception into a string.
struct VipsUnref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, VipsUnref>;

// libvips copies the buffer, so `pixels` may die on return. Its size is in bytes: a 1x1 three-band
// USHORT picture needs 6.
Image fromPixels(std::vector<std::uint8_t> pixels, int width, int height, int bands,
                 VipsBandFormat format = VIPS_FORMAT_UCHAR) {
    ensureVipsStarted();
    VipsImage* image = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, bands, format);
    return Image(image);
}

// Only a `QuilloryError` becomes text; other exceptions pass through and fail the test.
std::string stageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const QuilloryError& error) {
        return error.text();
    }
    return "no error";
}

} // namespace

TEST(WebPOutput, PixelsAreStraightAlphaRGBA) {
    // Red stays 255 at alpha 128; premultiplied output would give 128.
    const auto halfRed = fromPixels({255, 0, 0, 128}, 1, 1, 4);
    EXPECT_EQ(rgbaPixels(halfRed.get()).bytes, (std::vector<std::uint8_t>{255, 0, 0, 128}));

    const auto rgb = fromPixels({10, 20, 30, 40, 50, 60}, 2, 1, 3);
    const auto opaque = rgbaPixels(rgb.get());
    EXPECT_EQ(opaque.width, 2);
    EXPECT_EQ(opaque.bytes, (std::vector<std::uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));

    const auto greyAlpha = fromPixels({200, 100}, 1, 1, 2);
    EXPECT_EQ(rgbaPixels(greyAlpha.get()).bytes, (std::vector<std::uint8_t>{200, 200, 200, 100}));
}

TEST(WebPOutput, SixteenBitImagesBecomeEightBit) {
    // Each sample has two equal bytes (32896 is 0x8080), so byte order can't change the result:
    // 65535 gives 255 and 32896 gives 128.
    std::vector<std::uint16_t> deep{65535, 0, 32896};
    std::vector<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(deep.data()),
                                    reinterpret_cast<std::uint8_t*>(deep.data()) + 6);
    auto image = fromPixels(bytes, 1, 1, 3, VIPS_FORMAT_USHORT);
    VipsImage* tagged = nullptr;
    // Raw memory says nothing about colour space, so the copy is tagged as 16-bit RGB before
    // conversion.
    ASSERT_EQ(vips_copy(image.get(), &tagged, "interpretation", VIPS_INTERPRETATION_RGB16, nullptr), 0);
    Image rgb16(tagged);
    EXPECT_EQ(rgbaPixels(rgb16.get()).bytes, (std::vector<std::uint8_t>{255, 0, 128, 255}));
}

TEST(WebPOutput, DistinctColoursStopPastTheLimit) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 256; ++i) {
        pixels.insert(pixels.end(), {std::uint8_t(i), 0, 0, 255});
        pixels.insert(pixels.end(), {std::uint8_t(i), 0, 0, 255}); // repeats don't count
    }
    EXPECT_TRUE(hasAtMostDistinctColors(256, pixels));
    // The 257th colour: the loop already added 0, 0, 0 with alpha 255.
    pixels.insert(pixels.end(), {0, 0, 0, 254}); // differs only in alpha
    EXPECT_FALSE(hasAtMostDistinctColors(256, pixels));
    EXPECT_TRUE(hasAtMostDistinctColors(0, {}));
    pixels.push_back(9); // a trailing partial pixel is ignored
    EXPECT_TRUE(hasAtMostDistinctColors(257, pixels));
}

TEST(WebPOutput, EncodesLossyAndLosslessWithinTheSideLimit) {
    const std::vector<std::uint8_t> one{255, 0, 0, 128};
    for (bool lossless : {false, true}) {
        const auto file = encodeWebP(1, 1, one, lossless, 82);
        int width = 0, height = 0;
        // Reads the header only, so this proves a valid size, not the pixel's colour.
        ASSERT_TRUE(WebPGetInfo(file.data(), file.size(), &width, &height));
        EXPECT_EQ(width, 1);
        EXPECT_EQ(height, 1);
    }
    const std::vector<std::uint8_t> strip(16383 * 4, 200);
    EXPECT_NO_THROW((void)encodeWebP(16383, 1, strip, false, 50));
    // The strip holds 16383 pixels, one fewer than these calls claim, so the side check must come
    // before any read of the buffer.
    EXPECT_EQ(stageOf([&] { (void)encodeWebP(16384, 1, strip, false, 50); }), "webp: dimension over 16383");
    EXPECT_EQ(stageOf([&] { (void)encodeWebP(1, 16384, strip, true, 50); }), "webp: dimension over 16383");
}

// The encoder that frees the caller's pixels early must still write the file libwebp's one-call encoder does,
// with and without transparency.
TEST(WebPOutput, TheReleasingEncoderWritesTheOneCallEncodersFile) {
    for (const bool transparent : {false, true}) {
        SCOPED_TRACE(transparent ? "transparent" : "opaque");
        RGBAPixels pixels;
        pixels.width = 97;
        pixels.height = 61;
        for (int y = 0; y < pixels.height; ++y) {
            for (int x = 0; x < pixels.width; ++x) {
                // Alpha climbs from 0 at the left to 252 at x = 96 (96 * 255 / 97).
                const auto alpha = std::uint8_t(transparent ? (x * 255) / pixels.width : 255);
                pixels.bytes.insert(pixels.bytes.end(), {std::uint8_t(x * 2), std::uint8_t(y * 4),
                                                         std::uint8_t((x * y) % 251), alpha});
            }
        }
        // Must be encoded first, because the releasing encoder frees `pixels`.
        const auto expected = encodeWebP(pixels.width, pixels.height, pixels.bytes, false, 80);
        EXPECT_EQ(encodeLossyWebPReleasing(pixels, 80), expected);
    }
    RGBAPixels tooWide;
    tooWide.width = 16384;
    tooWide.height = 1;
    tooWide.bytes.assign(16384 * 4, 0);
    EXPECT_EQ(stageOf([&] { (void)encodeLossyWebPReleasing(tooWide, 50); }), "webp: dimension over 16383");
}
