// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageFixtures.h"
#include "Metadata/ContainerScan.h"
#include "Metadata/ImageProperties.h"
#include "Metadata/MetadataStripper.h"

#include <gtest/gtest.h>

using namespace quillory;
using namespace quillory::fixtures;

// Checks which metadata counts as removable and that rewriting a JPEG takes it out without
// changing the picture. The first test passes hand-built property values straight to the decision
// function, so no image file is involved. The second builds real JPEG bytes, plants extra segments
// in them, strips them, and then reads the result back through the scanner, a raw byte search, the
// pixel decoder and the property reader. That last check feeds a real file into the same decision
// the first test covers with tables.
TEST(RemovableMetadata, WhitelistRules) {
    struct Case {
        const char* name;
        ImageProperties properties;
        bool withXMP;
        bool expected;
    };
    // Fills in the EXIF keys and leaves the other fields at their defaults, so a verdict can come
    // from the keys alone.
    const auto exif = [](std::vector<std::string> keys) {
        ImageProperties p;
        p.exifKeys = std::move(keys);
        return p;
    };
    const auto xmp = [](std::vector<std::string> paths) {
        ImageProperties p;
        p.xmpPaths = std::move(paths);
        return p;
    };
    ImageProperties iptc;
    iptc.iptcKeys = {"Iptc.Application2.City"};
    ImageProperties extra;
    extra.extraMetadata = true;
    ImageProperties unreadable;
    // No key is set here, yet the case expects true: properties that could not be read count as
    // removable, not as clean.
    unreadable.readable = false;
    const Case cases[] = {
        {"nothing", {}, true, false},
        {"kept EXIF and TIFF keys",
         exif({"Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension", "Exif.Photo.ColorSpace",
               "Exif.Photo.ExifVersion", "Exif.Photo.FlashpixVersion", "Exif.Photo.ComponentsConfiguration",
               "Exif.Photo.SceneCaptureType", "Exif.Image.Orientation", "Exif.Image.XResolution",
               "Exif.Image.YResolution", "Exif.Image.ResolutionUnit", "Exif.Image.TileWidth",
               "Exif.Image.TileLength", "Exif.Image.Compression", "Exif.Image.PhotometricInterpretation",
               "Exif.Image.ExifTag", "Exif.Iop.InteroperabilityIndex"}),
         true, false},
        {"TIFF layout tags of a TIFF file",
         exif({"Exif.Image.ImageWidth", "Exif.Image.StripOffsets", "Exif.Thumbnail.PageNumber",
               "Exif.Image.InterColorProfile"}),
         true, false},
        {"GPS", exif({"Exif.GPSInfo.GPSLatitude"}), true, true},
        {"IPTC", iptc, true, true},
        {"maker note group", exif({"Exif.Canon.SerialNumber"}), true, true},
        {"maker note tag", exif({"Exif.Photo.MakerNote"}), true, true},
        {"EXIF date", exif({"Exif.Photo.DateTimeOriginal"}), true, true},
        {"TIFF make", exif({"Exif.Image.Make"}), true, true},
        {"embedded JPEG preview", exif({"Exif.Thumbnail.JPEGInterchangeFormat"}), true, true},
        {"kept XMP paths", xmp({"tiff:Orientation", "exif:PixelXDimension", "exif:FlashpixVersion"}), true,
         false},
        {"XMP creator", xmp({"dc:creator"}), true, true},
        {"XMP creator without the XMP rule", xmp({"dc:creator"}), false, false},
        {"XMP path case matters", xmp({"exif:FlashPixVersion"}), true, true},
        {"comments and text chunks", extra, true, true},
        {"unreadable properties", unreadable, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MetadataStripper::hasRemovableMetadata(c.properties, c.withXMP), c.expected) << c.name;
    }
}

TEST(RemovableMetadata, JPEGRewriterHandlesScansRestartsAndFillBytes) {
    const std::string text = "between scans";
    // A JPEG comment segment: its two length bytes count themselves but not the marker, so 13
    // characters give 2 + 13 = 15. With the high byte fixed at 0, the text may have at most 253
    // characters.
    Bytes com{0xFF, 0xFE, 0, static_cast<std::uint8_t>(2 + text.size())};
    com.insert(com.end(), text.begin(), text.end());
    for (const std::string format : {".jpg[interlace,Q=85]", ".jpg[Q=85,restart-interval=2]"}) {
        SCOPED_TRACE(format);
        const Bytes jpeg =
            editMetadata(makeImage(format, 96, 64), [](Exiv2::Image& i) { addCameraMetadata(i, 1); });
        // A comment before the last scan, and fill bytes before EOI.
        Bytes file = jpeg;
        const Bytes sos{0xFF, 0xDA};
        // Inside scan data an FF byte is followed by 00 or a restart marker, so the last FF DA is
        // the header of the last scan.
        auto last = std::find_end(file.begin(), file.end(), sos.begin(), sos.end());
        file.insert(last, com.begin(), com.end());
        file.insert(file.end() - 2, {0xFF, 0xFF});
        EXPECT_TRUE(ContainerScan::jpegHasExtraMetadata(file));
        const Bytes out = MetadataStripper::stripJPEGMetadata(file, 1);
        EXPECT_FALSE(ContainerScan::jpegHasExtraMetadata(out));
        EXPECT_EQ(std::search(out.begin(), out.end(), text.begin(), text.end()), out.end());
        // Compared with the image before the insertions, to show that stripping left the scan data
        // decodable and equal.
        EXPECT_TRUE(decodePixels(out) == decodePixels(jpeg));
        EXPECT_FALSE(MetadataStripper::hasRemovableMetadata(readImageProperties(out, "public.jpeg")));
    }
}
