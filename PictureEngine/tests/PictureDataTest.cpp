// SPDX-License-Identifier: GPL-3.0-or-later
#include "DroppedPictureWriter.h"
#include "PictureFixtures.h"
#include "PictureTransferEncoder.h"

#include "QuilloryError.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillory {
namespace {

using test::TestFolder;

// Tests both directions of picture data: files encoded for other programs, and dropped data saved
// as files. Fixtures are written to temporary folders, and results are checked by comparing bytes
// or by letting libvips read the size from the encoded data. Byte equality shows that data were
// passed on untouched, while the size shows that a re-encoded result can be opened and is turned
// as expected. The refusal cases also look at the folder, because a failed save must leave no file
// in it.
std::vector<std::uint8_t> bytesOfFile(const std::filesystem::path& file) {
    return test::bytesOf(test::readFile(file));
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With an error code, a folder that does not exist gives an empty list where the other
    // overload would throw. The refusal cases below depend on this, as their folder may not have
    // been created.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PictureTransferEncoder, PNGIsTheFilesOwnBytesOrAReencodingAndTIFFAlwaysAReencoding) {
    TestFolder folder;
    // The capital extension checks that the ".png" comparison ignores case; otherwise the file
    // would be re-encoded and its bytes could differ.
    const auto png = test::writePicture(folder / "Shot.PNG", 30, 20);
    const auto jpeg = test::writePicture(folder / "photo.jpeg", 30, 20);
    const auto turned = test::writePicture(folder / "turned.jpg", 30, 20, {90, 90, 90}, 6);
    const auto disguised = folder.write("disguised.png", test::readFile(jpeg)); // a JPEG under a .png name
    const auto garbage = folder.write("broken.jpg", "definitely not a picture");

    // The two flags are PNG and TIFF, in this order.
    const PictureTransferData own = PictureTransferEncoder::make(png, {true, true}, {});
    EXPECT_EQ(own.png, bytesOfFile(png)) << "its own bytes, unchanged";
    EXPECT_EQ(test::pictureSize(own.tiff), std::make_pair(30, 20));
    EXPECT_TRUE(PictureTransferEncoder::make(png, {true, false}, {}).tiff.empty()) << "only what was asked";

    // Both files hold the same JPEG. `photo.jpeg` is re-encoded because of its name;
    // `disguised.png` passes the name test but fails the signature test, so its JPEG bytes must
    // not be handed over as PNG.
    for (const auto& file : {jpeg, disguised}) {
        const PictureTransferData data = PictureTransferEncoder::make(file, {true, true}, {});
        EXPECT_TRUE(PictureTransferEncoder::hasPNGSignature(data.png)) << file;
        EXPECT_EQ(test::pictureSize(data.png), std::make_pair(30, 20)) << file;
        EXPECT_EQ(test::pictureSize(data.tiff), std::make_pair(30, 20)) << file;
    }
    // The fixture is stored as 30 x 20 with orientation 6, so both forms must have the turn
    // applied to their pixels and measure 20 x 30.
    const PictureTransferData upright = PictureTransferEncoder::make(turned, {true, true}, {});
    EXPECT_EQ(test::pictureSize(upright.png), std::make_pair(20, 30)) << "turned as it is shown";
    EXPECT_EQ(test::pictureSize(upright.tiff), std::make_pair(20, 30));

    // An unreadable picture gives empty data in both forms, not an exception.
    const PictureTransferData broken = PictureTransferEncoder::make(garbage, {true, true}, {});
    EXPECT_TRUE(broken.png.empty());
    EXPECT_TRUE(broken.tiff.empty());
}

TEST(PictureTransferEncoder, ReencodingStopsAtThePixelCap) {
    TestFolder folder;
    const auto jpeg = test::writePicture(folder / "wide.jpg", 200, 100);
    // The PNG header is given a ".jpg" name so that its bytes are not passed on directly and the
    // pixel cap is reached. It declares 400 million pixels against the default 40 million.
    const auto bomb = folder.write("bomb.jpg", test::declaredHugePNG(20'000, 20'000));
    // 200 x 100 is 20,000 pixels: a cap of exactly that number admits the picture, and one less
    // refuses it.
    EXPECT_FALSE(PictureTransferEncoder::pngData(jpeg, {}, 20'000).empty());
    EXPECT_TRUE(PictureTransferEncoder::pngData(jpeg, {}, 19'999).empty());
    EXPECT_TRUE(PictureTransferEncoder::tiffData(jpeg, {}, 19'999).empty());
    EXPECT_TRUE(PictureTransferEncoder::pngData(bomb, {}).empty());
    EXPECT_TRUE(PictureTransferEncoder::hasPNGSignature(test::bytesOf(test::declaredHugePNG(1, 1))));
    // The explicit length makes this the 8-byte signature alone. It is refused because the IHDR
    // chunk start must follow, 16 bytes in all.
    EXPECT_FALSE(PictureTransferEncoder::hasPNGSignature(test::bytesOf(std::string("\x89PNG\r\n\x1a\n", 8))));
}

// Encoded data are kept as dropped, under the extension of what they are (a mislabelled PNG is a PNG), once
// every pixel has been read by the decoder of their signature; anything else is refused.
TEST(DroppedPictureWriter, DataAreKeptAsDroppedAndReadOnlyAsWhatTheyAre) {
    TestFolder source;
    const auto png = bytesOfFile(test::writePicture(source / "raw.png", 40, 30));
    const auto jpeg = bytesOfFile(test::writePicture(source / "raw.jpg", 24, 16));
    const auto tiff = bytesOfFile(test::writePicture(source / "raw.tif", 24, 16));
    const auto turned = bytesOfFile(test::writePicture(source / "turned.jpg", 24, 16, {90, 90, 90}, 6));
    // The first half still begins with the JPEG signature, so this case has to be refused while
    // its pixels are read, not for its type.
    std::vector<std::uint8_t> cutJPEG = jpeg;
    cutJPEG.resize(cutJPEG.size() / 2);
    // A null `extension` marks a case that must be refused; its `size` is then not looked at.
    struct Case {
        const char* what;
        DroppedPicture picture;
        const char* extension; // none: refused
        std::pair<int, int> size;
    };
    // The turned JPEG is expected at its stored 24 x 16, since the writer keeps its bytes and its
    // tag. Raw pixels need width * height * 4 bytes: 10 x 20 takes 800, so the case with 7 bytes
    // must fail.
    const std::vector<Case> cases = {
        {"PNG as PNG", {DroppedPictureType::png, png}, "png", {40, 30}},
        {"JPEG as JPEG", {DroppedPictureType::jpeg, jpeg}, "jpg", {24, 16}},
        {"TIFF as TIFF", {DroppedPictureType::tiff, tiff}, "tif", {24, 16}},
        {"a turned JPEG, its tag kept", {DroppedPictureType::jpeg, turned}, "jpg", {24, 16}},
        {"a PNG labelled JPEG", {DroppedPictureType::jpeg, png}, "png", {40, 30}},
        {"a JPEG labelled PNG", {DroppedPictureType::png, jpeg}, "jpg", {24, 16}},
        {"a PNG labelled TIFF", {DroppedPictureType::tiff, png}, "png", {40, 30}},
        {"pixels of this process",
         {DroppedPictureType::rgba, std::vector<std::uint8_t>(10 * 20 * 4, 200), 10, 20},
         "png",
         {10, 20}},
        {"a BMP labelled PNG", {DroppedPictureType::png, test::bytesOf(test::bmp(8, 8))}, nullptr, {}},
        {"a PDF labelled PNG",
         {DroppedPictureType::png, test::bytesOf(test::simplePDF(100, 100))},
         nullptr,
         {}},
        {"a JPEG cut in half", {DroppedPictureType::jpeg, cutJPEG}, nullptr, {}},
        {"a decompression bomb",
         {DroppedPictureType::png, test::bytesOf(test::declaredHugePNG(20'000, 20'000))},
         nullptr,
         {}},
        {"nothing", {DroppedPictureType::jpeg, {}}, nullptr, {}},
        {"pixels of the wrong length",
         {DroppedPictureType::rgba, std::vector<std::uint8_t>(7), 10, 20},
         nullptr,
         {}},
    };
    for (const auto& c : cases) {
        // Each case has its own folder, so a file left by one cannot affect the next. The test
        // merely names "Inbox" and does not create it, so a successful save also shows that the
        // writer makes the output folder.
        TestFolder folder;
        const auto inbox = folder / "Inbox";
        try {
            const auto saved =
                DroppedPictureWriter::save(c.picture, inbox, "Dropped Image 2024-05-01 10.11.12", {});
            // This has to stop the test, because the next line would add a null pointer to a
            // string.
            ASSERT_NE(c.extension, nullptr) << c.what << " was saved";
            EXPECT_EQ(saved, inbox / (std::string("Dropped Image 2024-05-01 10.11.12.") + c.extension))
                << c.what;
            const auto written = bytesOfFile(saved);
            // Raw pixels are encoded on saving, so there are no original encoded bytes to compare
            // with.
            if (c.picture.type != DroppedPictureType::rgba) {
                EXPECT_EQ(written, c.picture.bytes) << c.what << ": kept as dropped";
            }
            EXPECT_EQ(test::pictureSize(written), c.size) << c.what;
        } catch (const QuilloryError& error) {
            // A case that should have been saved fails here and prints its error. For an expected
            // refusal, the error case and the empty folder are checked as well.
            EXPECT_EQ(c.extension, nullptr) << c.what << ": " << error.what();
            EXPECT_EQ(error.errorCase(), QuilloryError::Case::imageDecodingFailed) << c.what;
            EXPECT_TRUE(namesIn(inbox).empty()) << c.what << " left something behind";
        }
    }
}

TEST(DroppedPictureWriter, ASecondDropInTheSameSecondGetsItsOwnFile) {
    TestFolder source;
    TestFolder folder;
    const DroppedPicture png{DroppedPictureType::png,
                             bytesOfFile(test::writePicture(source / "raw.png", 4, 4))};
    // Both calls pass the same data, folder and stem, so the second one meets a name that is
    // already taken.
    const auto first =
        DroppedPictureWriter::save(png, folder.path(), "Dropped Image 2024-05-01 10.11.12", {});
    const auto second =
        DroppedPictureWriter::save(png, folder.path(), "Dropped Image 2024-05-01 10.11.12", {});
    EXPECT_EQ(first.filename(), "Dropped Image 2024-05-01 10.11.12.png");
    // The number goes before the extension, which keeps the file's type recognisable.
    EXPECT_EQ(second.filename(), "Dropped Image 2024-05-01 10.11.12_2.png");
    // Two files in the folder show that the second save did not replace the first and left no
    // temporary file.
    EXPECT_EQ(namesIn(folder.path()).size(), 2u);
}

} // namespace
} // namespace quillory
