// SPDX-License-Identifier: GPL-3.0-or-later
#include "TransparentImageExporter.h"

#include "QuilloryError.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quillory {
namespace {

using testing::loadRGBA;
using testing::patternPixels;
using testing::saveImage;
using testing::TempFolder;

// Exports a saved 40 by 20 picture, checks the signatures of both results in memory, then writes
// the TIFF to disk and decodes it again to compare its width and one alpha value. A missing source
// file must throw the decoding error.
TEST(TransparentImageExporter, GivesPNGAndTIFFOfTheUprightPicture) {
    TempFolder folder;
    saveImage(patternPixels(40, 20, 4), folder / "a.png");
    const TransparentImageRepresentations result =
        TransparentImageExporter::representations(folder / "a.png");
    ASSERT_GT(result.png.size(), 8u);
    EXPECT_EQ(std::string(result.png.begin() + 1, result.png.begin() + 4), "PNG");
    ASSERT_GT(result.tiff.size(), 4u);
    EXPECT_TRUE((result.tiff[0] == 'I' && result.tiff[1] == 'I') ||
                (result.tiff[0] == 'M' && result.tiff[1] == 'M'));
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before loadRGBA reads it.
    std::ofstream(folder / "b.tif", std::ios::binary)
        .write(reinterpret_cast<const char*>(result.tiff.data()),
               static_cast<std::streamsize>(result.tiff.size()));
    const RGBAImage back = loadRGBA(folder / "b.tif");
    EXPECT_EQ(back.width, 40);
    // Row 10, column 39: (10 * 40 + 39) * 4 + 3 = 1759, the alpha byte of that row's last pixel.
    EXPECT_EQ(back.rgba[(static_cast<size_t>(10) * 40 + 39) * 4 + 3], 96); // alpha survives

    try {
        (void)TransparentImageExporter::representations(folder / "none.png");
        ADD_FAILURE();
    } catch (const QuilloryError& error) {
        EXPECT_EQ(error.errorCase(), QuilloryError::Case::imageDecodingFailed);
    }
}

} // namespace
} // namespace quillory
