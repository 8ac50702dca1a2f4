// SPDX-License-Identifier: GPL-3.0-or-later
#include "Images/ImageCodec.h"
#include "ImageFixtures.h"
#include "Metadata/ImageProperties.h"
#include "Metadata/MetadataStripper.h"
#include "QuilloryError.h"
#include "VipsRuntime.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <chrono>

using namespace quillory;
using namespace quillory::fixtures;
using namespace quillory::ImageCodec;

namespace {

// Stores the value as it is, without a range check, so that tests can also write orientations such
// as 0 and 9 that EXIF doesn't define.
Bytes withOrientation(const Bytes& file, int orientation) {
    return editMetadata(file, [&](Exiv2::Image& i) {
        i.exifData()["Exif.Image.Orientation"] = static_cast<std::uint16_t>(orientation);
    });
}

// Returns 0 when the tag is missing, which keeps "no tag" apart from a stored 1.
int exifOrientation(const Bytes& file) {
    auto image = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
    image->readMetadata();
    const auto found = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    return found == image->exifData().end() ? 0 : static_cast<int>(found->toLong());
}

} // namespace

TEST(ImageCodec, FactsOfASource) {
    TempDir dir;
    struct Case {
        int stored;
        int expected;
    };
    // EXIF defines the orientations 1 to 8. The stored values 0 and 9 fall outside and are
    // reported as 1, so later steps needn't handle them.
    for (const auto& c : {Case{6, 6}, Case{8, 8}, Case{0, 1}, Case{9, 1}}) {
        const auto path = dir.write("o.jpg", withOrientation(makeImage(".jpg", 64, 48), c.stored));
        const auto info = readSourceInfo(path);
        EXPECT_EQ(info.orientation, c.expected) << c.stored;
        // Width and height are those of the stored pixels: they stay 64 x 48 even for the
        // orientations 6 and 8, which turn the picture on its side.
        EXPECT_EQ(info.width, 64);
        EXPECT_EQ(info.height, 48);
        EXPECT_EQ(info.frameCount, 1);
        EXPECT_EQ(info.typeIdentifier, "public.jpeg");
        ASSERT_TRUE(info.type);
        EXPECT_EQ(info.type->mimeType, "image/jpeg");
    }
    // 48 rows at a page height of 16 make three pages.
    const auto multi = dir.write("pages.tif", makeImage(".tif[page-height=16]", 20, 48));
    EXPECT_EQ(readSourceInfo(multi).frameCount, 3);
}

TEST(ImageCodec, SniffsTypesFromContent) {
    const auto sniff = [](const Bytes& b) { return sniffTypeIdentifier(b); };
    EXPECT_EQ(sniff(makeImage(".png", 4, 4)), "public.png");
    EXPECT_EQ(sniff(makeImage(".webp", 4, 4)), "org.webmproject.webp");
    EXPECT_EQ(sniff(makeImage(".tif", 4, 4)), "public.tiff");
    EXPECT_EQ(sniff(makeHEIC(16, 16, {}, "")), "public.heic");
    // The length is passed explicitly because the literal contains zero bytes, at which a plain C
    // string would end. 28 is also the box size in its first four bytes, 0x1c.
    const std::string avif("\0\0\0\x1c"
                           "ftypavif\0\0\0\0avifmif1miaf",
                           28);
    EXPECT_EQ(sniff(Bytes(avif.begin(), avif.end())), "public.avif");
    // Found by fuzz_heif_blanker: a file that ends inside the major brand.
    EXPECT_EQ(sniff(Bytes{0, 0, 0x5B, 0, 'f', 't', 'y', 'p', 'e', 't', 'a'}), "");
    // Content that isn't recognised gives an empty string, not an error, even when it is shorter
    // than the signatures it is compared with.
    EXPECT_EQ(sniff(Bytes{'B', 'M'}), "");
    EXPECT_EQ(sniff(Bytes{'h', 'i'}), "");
}

TEST(ImageCodec, DecodeModes) {
    TempDir dir;
    const auto path = dir.write("six.jpg", withOrientation(makeImage(".jpg", 64, 48), 6));
    const auto info = readSourceInfo(path);
    struct Case {
        // The limit for the longer side when `full` is false. With 32, 64 x 48 becomes 32 x 24,
        // and orientation 6 turns that into 24 x 32 if the transform is applied.
        std::int64_t bound;
        bool full;
        bool transform;
        std::int64_t width;
        std::int64_t height;
    };
    const Case cases[] = {
        {10, true, false, 64, 48},    // full size as stored, bound ignored
        {10, true, true, 48, 64},     // full size rotated
        {1000, false, false, 64, 48}, // never upscaled
        {1000, false, true, 48, 64},  {32, false, true, 24, 32}, {32, false, false, 32, 24},
    };
    for (const auto& c : cases) {
        const DecodedImage image = decodeImage(info, c.bound, c.full, c.transform);
        // The three settings are printed one after the other, so a failure can be traced to its
        // row in the table.
        EXPECT_EQ(image.width(), c.width) << c.bound << c.full << c.transform;
        EXPECT_EQ(image.height(), c.height) << c.bound << c.full << c.transform;
    }
}

TEST(ImageCodec, DecompressionBombFailsAtOnce) {
    // A valid PNG header declaring 100000 x 100000 pixels with a few bytes of data.
    Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // 0, 1, 0x86, 0xA0 is 100000 in big-endian order, for the width and then the height. Bit depth
    // 8 and colour type 2 mean three bytes per pixel, so decoding it all would take 30 GB.
    const auto ihdr = pngChunk("IHDR", Bytes{0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 2, 0, 0, 0});
    const auto idat = pngChunk("IDAT", Bytes{0x78, 0x9C, 0x63, 0x60, 0, 0, 0, 2, 0, 1});
    const auto iend = pngChunk("IEND", {});
    for (const auto* chunk : {&ihdr, &idat, &iend})
        png.insert(png.end(), chunk->begin(), chunk->end());
    TempDir dir;
    const auto path = dir.write("bomb.png", png);
    // Two outcomes are accepted. If the header can be read, both decode modes must refuse the
    // size; if reading the header already fails, the outer catch expects a decoding error.
    try {
        const auto info = readSourceInfo(path);
        for (const bool full : {true, false}) {
            // The try is inside the loop so that a refusal in full mode doesn't end the test
            // before the bounded mode has run. A small bound is no excuse to start decoding
            // either.
            try {
                (void)decodeImage(info, 256, full, false);
                ADD_FAILURE() << "bomb decoded";
            } catch (const QuilloryError& error) {
                // The whole error is compared, including the limit that was passed and the
                // declared dimensions.
                EXPECT_EQ(error, QuilloryError::fileTooLarge("bomb.png",
                                                             {SizeLimit::picturePixels, 100000, 100000}));
            }
        }
    } catch (const QuilloryError& error) {
        EXPECT_EQ(error.errorCase(), QuilloryError::Case::imageDecodingFailed);
    }
}

// A damaged CRC is not the stripper's to repair: the filter copies the chunk byte for byte, never recomputing
// a CRC it did not write, and leaves the input alone.
TEST(ImageCodec, BadCRCIsCarriedThroughUnchanged) {
    // The added camera metadata gives the stripper something to remove, so the file is really
    // rewritten and not just returned as it was.
    Bytes png =
        editMetadata(makeImage(".png", 16, 16), [](Exiv2::Image& i) { addCameraMetadata(i, 1, false); });
    const std::string idat = "IDAT";
    // Points at the chunk's type. In a PNG chunk the 4-byte length comes before the type, and the
    // data and a 4-byte CRC come after it.
    const auto at = std::search(png.begin(), png.end(), idat.begin(), idat.end()) - png.begin();
    // Puts the big-endian length together from the four bytes in front of the type. It counts the
    // data alone, which is why the CRC is found 4 + length bytes after the start of the type.
    const std::uint32_t length = (png[at - 4] << 24) | (png[at - 3] << 16) | (png[at - 2] << 8) | png[at - 1];
    const std::size_t crcAt = at + 4 + length;
    // Flipping every bit of the first CRC byte guarantees a value different from the correct one,
    // whatever it was.
    png[crcAt] ^= 0xFF;
    TempDir dir;
    const auto path = dir.write("crc.png", png);
    const auto info = readSourceInfo(path);
    const auto result = MetadataStripper::stripMetadata(path, info);
    EXPECT_TRUE(result.changed);
    // Takes the complete chunk, from its length field to the end of the damaged CRC, so a match in
    // the output proves that none of it was rewritten.
    const Bytes damagedChunk(png.begin() + at - 4, png.begin() + crcAt + 4);
    EXPECT_NE(std::search(result.bytes.begin(), result.bytes.end(), damagedChunk.begin(), damagedChunk.end()),
              result.bytes.end());
    EXPECT_EQ(readAll(path), png);
}

// The HEIC encoder takes its rows from libvips a strip at a time; a picture of several strips, each row
// different, shows a strip landing in the wrong place. The taking overload frees the picture.
TEST(ImageCodec, HEICRowsArriveInPlaceAndTheTakenPictureIsFreed) {
    if (!destinationSupports("public.heic")) {
        GTEST_SKIP() << "no HEVC encoder";
    }
    ensureVipsStarted();
    constexpr int kWidth = 48;
    constexpr int kHeight = 200; // three strips and a part
    Bytes rgb;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Red rises and green falls by one per row. With 200 rows neither value repeats, so
            // the colour alone tells which row a pixel came from.
            rgb.insert(rgb.end(), {std::uint8_t(y), std::uint8_t(255 - y), 128});
        }
    }
    DecodedImage image(
        vips_image_new_from_memory_copy(rgb.data(), rgb.size(), kWidth, kHeight, 3, VIPS_FORMAT_UCHAR));
    ASSERT_NE(image.vipsImage(), nullptr);
    // The move selects the overload that takes the picture over. Reading `image` afterwards is
    // intended: its pointer must be null.
    const Bytes heic = encode(std::move(image), "public.heic", 1.0, 1);
    EXPECT_EQ(image.vipsImage(), nullptr);
    const Pixels decoded = decodePixels(heic);
    ASSERT_EQ(decoded.width, kWidth);
    ASSERT_EQ(decoded.height, kHeight);
    for (int y = 0; y < kHeight; y += 7) {
        // Index of the first channel of the pixel halfway along row y. The band count comes from
        // the decoded picture, since the decoder may return a different number from the three that
        // went in.
        const std::size_t middle = (std::size_t(y) * kWidth + kWidth / 2) * std::size_t(decoded.bands);
        // The tolerance of 6 allows for lossy coding. Rows that land 7 or more places off differ
        // by more than that and fail.
        EXPECT_NEAR(decoded.data[middle], y, 6) << "row " << y;
        EXPECT_NEAR(decoded.data[middle + 1], 255 - y, 6) << "row " << y;
    }
}

TEST(ImageCodec, EncodeWritesOnlyTheOrientation) {
    TempDir dir;
    const auto path = dir.write(
        "src.jpg", editMetadata(makeImage(".jpg", 40, 30), [](Exiv2::Image& i) { addCameraMetadata(i, 6); }));
    const auto info = readSourceInfo(path);
    // Full size without the transform: the pixels stay 40 x 30 as stored, although the source is
    // tagged with orientation 6.
    const DecodedImage image = decodeImage(info, 0, true, false);
    for (const std::string type : {"public.jpeg", "public.png"}) {
        for (const int orientation : {1, 6}) {
            SCOPED_TRACE(type + " " + std::to_string(orientation));
            const Bytes encoded = encode(image, type, 0.8, orientation);
            EXPECT_EQ(sniffTypeIdentifier(encoded), type);
            // Orientation 1 is written as no tag at all, so the reader returns 0. It also shows
            // that the source's own 6 isn't carried over; only the argument counts.
            EXPECT_EQ(exifOrientation(encoded), orientation == 1 ? 0 : orientation);
            const auto props = readImageProperties(encoded, type);
            // The orientation tag must not count as removable metadata, or a file just encoded
            // with orientation 6 would seem to need stripping.
            EXPECT_FALSE(MetadataStripper::hasRemovableMetadata(props));
            const Pixels pixels = decodePixels(encoded);
            EXPECT_EQ(pixels.width, 40);
            EXPECT_EQ(pixels.height, 30);
        }
    }
    if (destinationSupports("public.heic")) {
        const Bytes heic = encode(image, "public.heic", 0.6, 6);
        EXPECT_EQ(sniffTypeIdentifier(heic), "public.heic");
        const Pixels pixels = decodePixels(heic); // libheif applies the rotation
        // The sides are swapped, unlike in the JPEG and PNG above, where the decoded size stays 40
        // x 30 and the rotation is left to the tag.
        EXPECT_EQ(pixels.width, 30);
        EXPECT_EQ(pixels.height, 40);
    }
    // An unknown type has to raise an error rather than fall back to another format. The message
    // starts with a general "image", since encode is given pixels and no file name.
    try {
        (void)encode(image, "com.adobe.pdf", std::nullopt, 1);
        ADD_FAILURE();
    } catch (const QuilloryError& error) {
        EXPECT_EQ(error.errorCase(), QuilloryError::Case::encodingFailed);
        EXPECT_EQ(error.text(), "image: no com.adobe.pdf encoder");
    }
    EXPECT_TRUE(destinationSupports("public.jpeg"));
    EXPECT_TRUE(destinationSupports("public.png"));
    EXPECT_FALSE(destinationSupports("com.adobe.pdf"));
}
