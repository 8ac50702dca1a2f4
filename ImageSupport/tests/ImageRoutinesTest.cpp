// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageRoutines.h"

#include "QuilloryError.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace quillory {
namespace {

using testing::loadRGBA;
using testing::patternPixels;
using testing::saveImage;
using testing::TempFolder;

// Checks how pictures are opened, turned, scaled and colour-tagged, using files written to a
// temporary folder in each test. A test saves a fixture or raw bytes, openImage yields a source,
// and readImageInfo and orientedThumbnail then read from that source. The decode helper joins
// opening and scaling for tests that only need pixels, while expectDecodingFailure runs the whole
// path on a bad file and accepts a single error case carrying the file's bare name.
RGBAImage decode(const std::filesystem::path& path, int maxPixelSize) {
    const OpenedImage source = openImage(path);
    return orientedThumbnail(source, maxPixelSize, path.filename().string());
}

// All three stages share one try block because a bad file may be refused at any of them: a
// truncated one can still have a readable header. Asking for the longer side requests the picture
// at full size. An exception of another type is not caught here, so it fails the test.
void expectDecodingFailure(const std::filesystem::path& path) {
    try {
        const OpenedImage source = openImage(path);
        const ImageInfo info = readImageInfo(source, path.filename().string());
        (void)orientedThumbnail(source, std::max(info.pixelWidth, info.pixelHeight), path.filename().string());
        ADD_FAILURE() << path << " decoded";
    } catch (const QuilloryError& error) {
        EXPECT_EQ(error.errorCase(), QuilloryError::Case::imageDecodingFailed) << path;
        EXPECT_EQ(error.text(), path.filename().string());
    }
}

// A FIFO or a device under a picture's name would block the open or never end the read.
TEST(ImageRoutines, OnlyRegularFilesAreOpened) {
    const TempFolder folder;
    // Opening a FIFO for reading normally waits for a writer, and none exists here. The ASSERT
    // matters because a pipe that was never created would also fail to decode, and the test would
    // pass without testing a pipe.
    ASSERT_EQ(::mkfifo((folder.path() / "pipe.png").c_str(), 0600), 0);
    // The link's own name looks like a picture, so the check has to judge the target it leads to.
    std::filesystem::create_symlink("/dev/zero", folder.path() / "zero.png");
    expectDecodingFailure(folder.path() / "pipe.png");
    expectDecodingFailure(folder.path() / "zero.png");
}

TEST(ImageRoutines, OrientationIsAppliedAndSwapsSidesForFiveToEight) {
    TempFolder folder;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const auto path = folder / ("o" + std::to_string(orientation) + ".jpg");
        // Unequal sides make a swap of width and height visible.
        saveImage(patternPixels(60, 30), path, {.orientation = orientation});
        const OpenedImage source = openImage(path);
        const ImageInfo info = readImageInfo(source, "o.jpg");
        EXPECT_EQ(info.orientation, orientation);
        // The info keeps the stored width for all eight orientations; only the thumbnail has its
        // sides swapped.
        EXPECT_EQ(info.pixelWidth, 60);
        const RGBAImage image = orientedThumbnail(source, 60, "o.jpg");
        const bool swapped = orientation >= 5;
        EXPECT_EQ(image.width, swapped ? 30 : 60) << orientation;
        EXPECT_EQ(image.height, swapped ? 60 : 30) << orientation;
    }
    // Orientation 6 turns the picture clockwise: the stored left column (dark red) becomes the top row.
    const RGBAImage turned = decode(folder / "o6.jpg", 60);
    // Red is 0 in the stored left column and 255 in the right one. The turned picture is 30 by 60,
    // so both ends of its top row must be dark and the bottom row, starting at byte 59 * 30 * 4 =
    // 7080, bright. The limits 40 and 200 leave room for JPEG loss.
    EXPECT_LT(turned.rgba[0 * 4], 40);
    EXPECT_LT(turned.rgba[(static_cast<size_t>(turned.width) - 1) * 4], 40);
    EXPECT_GT(turned.rgba[(static_cast<size_t>(turned.height - 1) * turned.width) * 4], 200);
}

TEST(ImageRoutines, ThumbnailsAreBoundedAndNeverEnlarged) {
    TempFolder folder;
    saveImage(patternPixels(300, 120), folder / "a.png");
    struct Case {
        int request, width, height;
    };
    // The request bounds the longer side: 150 halves 300 by 120 to 150 by 60, 5000 leaves the size
    // alone, and 0 still gives one pixel instead of an empty picture.
    for (const Case& c : {Case{300, 300, 120}, Case{5000, 300, 120}, Case{150, 150, 60}, Case{0, 1, 1}}) {
        const RGBAImage image = decode(folder / "a.png", c.request);
        EXPECT_EQ(image.width, c.width) << c.request;
        EXPECT_EQ(image.height, c.height) << c.request;
        // The fixture has three bands, yet the result holds four bytes per pixel with no row
        // padding.
        EXPECT_EQ(image.rgba.size(), static_cast<size_t>(c.width) * c.height * 4);
    }
    saveImage(patternPixels(1, 20000), folder / "strip.png");
    // Scaling 20000 down to 4096 would make the width about 0.2 pixels, so it has to be held at 1.
    const RGBAImage strip = decode(folder / "strip.png", 4096);
    EXPECT_EQ(strip.width, 1);
    EXPECT_EQ(strip.height, 4096);
    saveImage(patternPixels(1, 1), folder / "dot.png");
    EXPECT_EQ(decode(folder / "dot.png", 4096).width, 1);
}

TEST(ImageRoutines, UnusualEncodingsDecodeToRGBA) {
    TempFolder folder;
    struct Case {
        const char* name;
        testing::Pixels pixels;
        testing::SaveOptions options;
    };
    const std::vector<Case> cases = {
        {"cmyk.jpg", patternPixels(40, 30), {.cmyk = true}},
        {"deep.png", patternPixels(40, 30), {.sixteenBit = true}},
        {"deep-alpha.png", patternPixels(40, 30, 4), {.sixteenBit = true}},
        {"grey-alpha.png", patternPixels(40, 30, 2), {}},
        {"anim.gif", patternPixels(40, 30), {.pages = 3}},
    };
    for (const Case& c : cases) {
        saveImage(c.pixels, folder / c.name, c.options);
        const RGBAImage image = loadRGBA(folder / c.name);
        EXPECT_EQ(image.width, 40) << c.name;
        EXPECT_EQ(image.height, 30) << c.name; // the GIF gives its first frame only
        EXPECT_EQ(image.colorSpaceName, "sRGB") << c.name;
        // The right side of the pattern is bright red in every variant (grey for grey ones).
        EXPECT_GT(image.rgba[(static_cast<size_t>(15) * 40 + 39) * 4], 200) << c.name;
    }
    // Pixel 39 of row 15 lies in the right half, where patternPixels sets alpha to 96; the added 3
    // selects the alpha byte. The 16-bit file stores 96 * 257 = 24672, which must come back as 96.
    EXPECT_EQ(loadRGBA(folder / "grey-alpha.png").rgba[(static_cast<size_t>(15) * 40 + 39) * 4 + 3], 96);
    EXPECT_EQ(loadRGBA(folder / "deep-alpha.png").rgba[(static_cast<size_t>(15) * 40 + 39) * 4 + 3], 96);
    // CMYK also has four bands, but the fourth is ink and must not end up as alpha.
    EXPECT_FALSE(loadRGBA(folder / "cmyk.jpg").hasTransparency());
}

TEST(ImageRoutines, DisplayP3IsDetectedAndChosenForOutput) {
    TempFolder folder;
    saveImage(patternPixels(20, 20), folder / "p3.jpg", {.displayP3 = true});
    saveImage(patternPixels(20, 20), folder / "plain.jpg");
    const OpenedImage p3 = openImage(folder / "p3.jpg");
    EXPECT_TRUE(readImageInfo(p3, "p3.jpg").isDisplayP3);
    const RGBAImage p3Image = orientedThumbnail(p3, 20, "p3.jpg");
    // A P3 picture selects P3 even with false as the second argument; the plain picture below
    // needs true to get there.
    EXPECT_EQ(outputColorSpace(p3Image, false), OutputColorSpace::displayP3);

    const OpenedImage plain = openImage(folder / "plain.jpg");
    EXPECT_FALSE(readImageInfo(plain, "plain.jpg").isDisplayP3);
    const RGBAImage plainImage = orientedThumbnail(plain, 20, "plain.jpg");
    EXPECT_EQ(outputColorSpace(plainImage, false), OutputColorSpace::sRGB);
    EXPECT_EQ(outputColorSpace(plainImage, true), OutputColorSpace::displayP3);

    // The profile written with a P3 output says so, and reads back as P3.
    const auto png = encodePNG(pixelView(p3Image), OutputColorSpace::displayP3);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // openImage reads it.
    std::ofstream(folder / "out.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                              static_cast<std::streamsize>(png.size()));
    EXPECT_TRUE(readImageInfo(openImage(folder / "out.png"), "out.png").isDisplayP3);
    EXPECT_EQ(ColorProfiles::description(ColorProfiles::profileBytes(OutputColorSpace::displayP3)), "Display P3");
}

TEST(ImageRoutines, BrokenFilesFailAsDecodingErrors) {
    TempFolder folder;
    saveImage(patternPixels(200, 200), folder / "whole.jpg");
    const auto bytes = testing::readBytes(folder / "whole.jpg");
    // Half the bytes keep the start of the file but lose the end of the picture data, so a decoder
    // that fills in the missing part without an error would be caught here.
    std::ofstream(folder / "cut.jpg", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size() / 2));
    saveImage(patternPixels(200, 200), folder / "whole.png");
    const auto pngBytes = testing::readBytes(folder / "whole.png");
    std::ofstream(folder / "cut.png", std::ios::binary).write(reinterpret_cast<const char*>(pngBytes.data()),
                                                              static_cast<std::streamsize>(pngBytes.size() / 2));
    std::ofstream(folder / "text.png") << "not a picture";
    // Constructing the stream is enough to create a file of zero bytes.
    std::ofstream(folder / "empty.jpg");
    // No step creates missing.png, so an absent file must give the same error case as a damaged
    // one.
    for (const char* name : {"cut.jpg", "cut.png", "text.png", "empty.jpg", "missing.png"}) {
        expectDecodingFailure(folder / name);
    }
}

} // namespace
} // namespace quillory
