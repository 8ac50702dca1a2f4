// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/MetadataStripper.h"
#include "ImageFixtures.h"
#include "Images/ImageCodec.h"
#include "Metadata/ImageProperties.h"
#include "QuilloryError.h"

#include "VipsRuntime.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace quillory;
using namespace quillory::fixtures;
using ImageCodec::readSourceInfo;

namespace {

// Encodes a big-endian EXIF block for the HEIF and WebP fixtures. The camera make and the GPS
// reference give the stripper something to remove, while the orientation is the value that
// formatCases expects to read back.
Bytes tiffExif(int orientation) {
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Canon";
    // The cast selects Exiv2's unsigned 16-bit assignment, the type that EXIF defines for
    // orientation.
    exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(orientation);
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::bigEndian, exif);
    return Bytes(blob.begin(), blob.end());
}

const std::string kXMP = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                         "<rdf:Description rdf:about=\"\" "
                         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator><rdf:Seq><rdf:li>"
                         "Alice</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>";

// A 1 x 1 GIF, optionally with a comment block before the image.
Bytes tinyGIF(bool comment) {
    // The 0x80 flag byte announces a global colour table of two entries, the six bytes FF FF FF 00
    // 00 00. The table must directly follow the header, so the optional comment can go in only
    // after it.
    Bytes gif{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0};
    if (comment) {
        // A comment extension: marker 21 FE, one sub-block of length 5 with its text, and a zero
        // length that ends the block.
        gif.insert(gif.end(), {0x21, 0xFE, 5, 'h', 'e', 'l', 'l', 'o', 0});
    }
    gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B});
    return gif;
}

// The start marker takes the first two bytes of a JPEG and must stay in front, so the segment goes
// in at offset 2.
Bytes insertAfterSOI(const Bytes& jpeg, const Bytes& segment) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Offset 33 is the end of IHDR: 8 signature bytes plus 4 + 4 + 13 + 4 for the chunk. PNG requires
// IHDR to be the first chunk, so nothing may be inserted earlier.
Bytes insertAfterIHDR(const Bytes& png, const Bytes& chunk) {
    Bytes out(png.begin(), png.begin() + 33);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

// Builds the text for failure messages. The "+extra" and "+unreadable" marks matter when no key is
// listed, since a file can count as having removable metadata without a single EXIF, IPTC or XMP
// key.
std::string keysOf(const ImageProperties& p) {
    std::string all;
    for (const auto& k : p.exifKeys)
        all += k + " ";
    for (const auto& k : p.iptcKeys)
        all += k + " ";
    for (const auto& k : p.xmpPaths)
        all += k + " ";
    return all + (p.extraMetadata ? "+extra" : "") + (p.readable ? "" : "+unreadable");
}

// Returns the error thrown by the strip so that callers can inspect its case, text and detail. If
// nothing is thrown, the test is marked as failed and an unrelated error is returned only to
// satisfy the return type. Exceptions of other types pass through to the test.
QuilloryError stripFailure(const std::filesystem::path& path, const ImageSourceInfo& info,
                           const std::filesystem::path& workFolder) {
    try {
        (void)MetadataStripper::stripMetadataOnly(path, info, workFolder);
    } catch (const QuilloryError& error) {
        return error;
    }
    ADD_FAILURE() << "no failure for " << path;
    return QuilloryError::nothingToUndo();
}

struct FormatCase {
    std::string name; // file name with extension
    Bytes file;
    // The type that the content must be recognised as. It is also passed on when the stripped
    // bytes are read back.
    std::string typeIdentifier;
    // Matches the value written into the fixture: stripping removes the other camera data but must
    // keep the rotation.
    std::int64_t expectedOrientation;
};

// Metadata is added after encoding, so the pixels come from the encoder and only the container is
// edited. The two HEIF variants take their EXIF and XMP blocks at creation instead. The
// orientations vary, so a stripper that wrote a fixed value would fail.
std::vector<FormatCase> formatCases() {
    const Bytes jpeg =
        editMetadata(makeImage(".jpg[Q=90]", 64, 48), [](Exiv2::Image& i) { addCameraMetadata(i, 6); });
    const Bytes png =
        editMetadata(makeImage(".png", 40, 30, 4), [](Exiv2::Image& i) { addCameraMetadata(i, 3, false); });
    const Bytes webp = editMetadata(makeImage(".webp[lossless]", 40, 30),
                                    [](Exiv2::Image& i) { addCameraMetadata(i, 8, false); });
    // An image 48 rows high with a page height of 24 is saved as two pages, so the per-page
    // comparison in the test goes beyond page 0.
    const Bytes tiff = editMetadata(makeImage(".tif[compression=jpeg,page-height=24]", 40, 48),
                                    [](Exiv2::Image& i) { addCameraMetadata(i, 1, false); });
    const Bytes packbits = editMetadata(makeImage(".tif[compression=none]", 40, 30, 1),
                                        [](Exiv2::Image& i) { addCameraMetadata(i, 5, false); });
    const Bytes heic = makeHEIC(64, 48, tiffExif(1), kXMP);
    const Bytes avif = makeHEIC(64, 48, tiffExif(1), kXMP, true);
    return {
        {"camera.jpg", jpeg, "public.jpeg", 6},          {"screen.png", png, "public.png", 3},
        {"photo.webp", webp, "org.webmproject.webp", 8}, {"scan.tiff", tiff, "public.tiff", 1},
        {"grey.tif", packbits, "public.tiff", 5},        {"phone.heic", heic, "public.heic", 1},
        {"still.avif", avif, "public.avif", 1},
    };
}

} // namespace

TEST(MetadataStripper, StrippedOutputsKeepPixelsAndLoseEveryRemovableKey) {
    TempDir dir;
    for (const auto& c : formatCases()) {
        SCOPED_TRACE(c.name);
        const auto path = dir.write(c.name, c.file);
        const auto info = readSourceInfo(path);
        EXPECT_EQ(info.typeIdentifier, c.typeIdentifier);
        // Guards the test itself: a fixture with nothing removable would pass the later check
        // without any stripping.
        ASSERT_TRUE(MetadataStripper::hasRemovableMetadata(info.properties)) << keysOf(info.properties);
        // Each case gets its own work folder, which lets the next checks prove that the staged
        // file is put there and not beside the input.
        const auto workFolder = dir.path() / ("work-" + c.name);
        std::filesystem::create_directory(workFolder);
        const StagedOutput staged = MetadataStripper::stripMetadataOnly(path, info, workFolder);
        EXPECT_EQ(staged.fileURL.parent_path(), workFolder);
        EXPECT_EQ(staged.fileExtension, path.extension().string().substr(1));
        EXPECT_TRUE(staged.metadata.empty());
        EXPECT_EQ(readAll(path), c.file) << "input modified";
        const Bytes out = readAll(staged.fileURL);
        // Reads the properties again from the output bytes, so the result doesn't rest on what the
        // stripper says it removed.
        const ImageProperties after = readImageProperties(out, c.typeIdentifier);
        EXPECT_FALSE(MetadataStripper::hasRemovableMetadata(after)) << keysOf(after);
        const int pages = pageCount(c.file);
        EXPECT_EQ(pageCount(out), pages);
        // Pages are compared one by one after decoding, because the encoded bytes may differ while
        // the picture must not.
        for (int page = 0; page < pages; ++page) {
            const Pixels expected = decodePixels(c.file, page);
            // Without this, two failed decodes could compare equal as empty pixel sets and hide a
            // broken output.
            ASSERT_FALSE(expected.data.empty());
            EXPECT_TRUE(decodePixels(out, page) == expected) << "page " << page;
        }
        EXPECT_EQ(readSourceInfo(staged.fileURL).orientation, c.expectedOrientation);
        if (c.typeIdentifier == "public.heic" || c.typeIdentifier == "public.avif") {
            // HEIF boxes store file offsets, so cutting bytes out would shift the data they point
            // to. An equal size fits metadata that is overwritten in place.
            EXPECT_EQ(out.size(), c.file.size());
        }
    }
}

// Stripping never changes how the pixels are coded: each page keeps its compression and predictor, and its
// coded samples are copied as stored, so a JPEG page is not decoded and compressed again.
TEST(MetadataStripper, TIFFPagesKeepTheirCoding) {
    TempDir dir;
    struct Case {
        const char* format;
        // The value of the TIFF Compression tag: 7 is JPEG, 1 none, 8 deflate and 5 LZW.
        int compression;
        int predictor; // 0: no predictor tag
    };
    for (const auto& c : {Case{".tif[compression=jpeg,Q=80]", 7, 0}, Case{".tif[compression=none]", 1, 0},
                          Case{".tif[compression=deflate,predictor=horizontal]", 8, 2},
                          Case{".tif[compression=lzw,predictor=horizontal]", 5, 2},
                          Case{".tif[compression=lzw,predictor=none]", 5, 1}}) {
        SCOPED_TRACE(c.format);
        const Bytes input = makeImage(c.format, 32, 20);
        // Calls the rewriting step directly, because a freshly made image may hold nothing
        // removable and stripMetadataOnly could then hand back the input without exercising it.
        const Bytes out = MetadataStripper::reencodeLosslessly(input, "public.tiff", 1);
        const auto props = readImageProperties(out, "public.tiff");
        EXPECT_FALSE(MetadataStripper::hasRemovableMetadata(props)) << keysOf(props);
        auto image = Exiv2::ImageFactory::open(out.data(), static_cast<long>(out.size()));
        image->readMetadata();
        EXPECT_EQ(image->exifData()["Exif.Image.Compression"].toLong(), c.compression);
        if (c.predictor != 0) {
            const auto predictor = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Predictor"));
            // A missing predictor tag counts as 1, the TIFF default for no prediction. The
            // predictor=none case therefore passes whether or not the tag was written.
            EXPECT_EQ(predictor == image->exifData().end() ? 1 : predictor->toLong(), c.predictor);
        }
        EXPECT_TRUE(decodePixels(out) == decodePixels(input));
        EXPECT_LE(out.size(), input.size());
    }

    // Many LZW pages with a predictor: the stripped file was once a hundred times its input.
    const Bytes plain = makeImage(".tif[compression=lzw,predictor=horizontal,page-height=48]", 64, 48 * 20);
    // n = -1 loads all the pages as one tall image. libvips reads from the caller's buffer without
    // copying it, so `plain` must outlive the image; it is declared first and is destroyed last.
    VipsImage* loaded = vips_image_new_from_buffer(plain.data(), plain.size(), "", "n", -1, nullptr);
    ASSERT_NE(loaded, nullptr);
    // Takes over the image after the null check and releases it when the scope ends, also when a
    // later assertion leaves the test.
    const VipsImageHandle all(loaded);
    // Gives the file something removable. Without it the check further down would fail and the
    // strip would have no reason to rewrite the pages.
    vips_image_set_string(loaded, "image-description", "Holiday at the lake, taken by Ada");
    void* buffer = nullptr;
    std::size_t length = 0;
    ASSERT_EQ(vips_image_write_to_buffer(loaded, ".tif[compression=lzw,predictor=horizontal]", &buffer,
                                         &length, nullptr),
              0);
    // Copies the data out before g_free, since libvips allocated the buffer and the caller has to
    // release it.
    const Bytes pages(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
    g_free(buffer);
    // 960 rows at a page height of 48 make 20 pages. This confirms that saving kept the page split
    // before the strip is judged on it.
    ASSERT_EQ(pageCount(pages), 20);
    const auto path = dir.write("pages.tif", pages);
    const auto info = readSourceInfo(path);
    ASSERT_TRUE(MetadataStripper::hasRemovableMetadata(info.properties));
    const auto workFolder = dir.path() / "work-pages";
    std::filesystem::create_directory(workFolder);
    const StagedOutput staged = MetadataStripper::stripMetadataOnly(path, info, workFolder);
    const Bytes out = readAll(staged.fileURL);
    EXPECT_LE(out.size(), pages.size());
    EXPECT_EQ(pageCount(out), 20);
    // Pages count from 0, so 19 is the last one. It would be the first to suffer if pages were
    // lost or offsets drifted.
    EXPECT_TRUE(decodePixels(out, 19) == decodePixels(pages, 19));
    EXPECT_FALSE(MetadataStripper::hasRemovableMetadata(readImageProperties(out, "public.tiff")));
}

TEST(MetadataStripper, BMPIsRewrittenLosslessly) {
    // A width of 33 makes rows of 99 bytes at 24 bits, which BMP pads to 100, so the rewrite has
    // to handle row padding correctly.
    const Bytes bmp = makeImage(".bmp", 33, 17);
    const Bytes out = MetadataStripper::reencodeLosslessly(bmp, "com.microsoft.bmp", 1);
    EXPECT_TRUE(decodePixels(out) == decodePixels(bmp));
    EXPECT_EQ(out.size(), bmp.size()); // same 24-bit layout
}

TEST(MetadataStripper, OnlyWhitelistedKeysMeansAlreadyOptimal) {
    TempDir dir;
    // The three keys describe the picture itself: its width, its colour space and a neutral
    // orientation. They may stay, so a file with nothing else has nothing to strip.
    const Bytes jpeg = editMetadata(makeImage(".jpg", 32, 24), [](Exiv2::Image& i) {
        i.exifData()["Exif.Photo.PixelXDimension"] = std::uint32_t{32};
        i.exifData()["Exif.Photo.ColorSpace"] = std::uint16_t{1};
        i.exifData()["Exif.Image.Orientation"] = std::uint16_t{1};
    });
    const auto path = dir.write("clean.jpg", jpeg);
    const auto info = readSourceInfo(path);
    EXPECT_FALSE(MetadataStripper::hasRemovableMetadata(info.properties)) << keysOf(info.properties);
    const auto staged = MetadataStripper::stripMetadataOnly(path, info, dir.path());
    EXPECT_EQ(staged.metadata.at("alreadyOptimal"), "true");
    // An already optimal input still yields a staged file, and it must equal the input byte for
    // byte instead of being encoded again.
    EXPECT_EQ(readAll(staged.fileURL), jpeg);
}

// Metadata that no EXIF/XMP key reports still counts: such files are stripped, never "already optimal".
TEST(MetadataStripper, CommentsTextChunksAndSegmentsAreNeverAlreadyOptimal) {
    TempDir dir;
    const Bytes plainJPEG = makeImage(".jpg", 32, 24);
    const Bytes plainPNG = makeImage(".png", 32, 24);
    const std::string comment = "generated by a secret tool";
    // The segment length counts its own two bytes but not the marker: 2 + 26 characters = 28. Its
    // high byte is fixed at 0, so the comment must stay short enough for the low byte to hold the
    // length.
    Bytes com{0xFF, 0xFE, 0, static_cast<std::uint8_t>(2 + comment.size())};
    com.insert(com.end(), comment.begin(), comment.end());
    // Length 8 is the two length bytes plus six of payload, the last being a zero.
    Bytes app12{0xFF, 0xEC, 0, 8, 'D', 'u', 'c', 'k', 'y', 0};
    // A tEXt chunk separates keyword and text with a zero byte. It is added as a single char
    // because a string literal would end there.
    const std::string keyword = std::string("parameters") + '\0' + "a castle at dusk, seed 1234";
    struct Case {
        std::string name;
        Bytes file;
        // Whether stripMetadata must return different bytes. Only the GIF row is false: its
        // comment is detected, but the file is left as it is.
        bool changed;
    };
    const Case cases[] = {
        {"comment.jpg", insertAfterSOI(plainJPEG, com), true},
        {"ducky.jpg", insertAfterSOI(plainJPEG, app12), true},
        {"trailer.jpg",
         [&] {
             // Appends bytes after the JPEG's end marker. They belong to no segment and don't
             // affect decoding, but they still count as removable data.
             Bytes b = plainJPEG;
             b.insert(b.end(), {'M', 'P', 'F', 1});
             return b;
         }(),
         true},
        {"prompt.png", insertAfterIHDR(plainPNG, pngChunk("tEXt", Bytes(keyword.begin(), keyword.end()))),
         true},
        {"time.png", insertAfterIHDR(plainPNG, pngChunk("tIME", Bytes{7, 0xE4, 1, 1, 0, 0, 0})), true},
        {"comment.gif", tinyGIF(true), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.write(c.name, c.file);
        const auto info = readSourceInfo(path);
        EXPECT_TRUE(MetadataStripper::hasRemovableMetadata(info.properties));
        // Both entry points are checked: this one returns the bytes and a changed flag, while
        // stripMetadataOnly below stages a file and carries the "alreadyOptimal" mark.
        const auto result = MetadataStripper::stripMetadata(path, info);
        EXPECT_EQ(result.changed, c.changed);
        const auto staged = MetadataStripper::stripMetadataOnly(path, info, dir.path());
        // Holds for the GIF too. Its bytes don't change, but it does contain metadata, so calling
        // it optimal would mislead the user.
        EXPECT_FALSE(staged.metadata.contains("alreadyOptimal"));
        if (c.changed) {
            const auto after = readImageProperties(result.bytes, info.typeIdentifier);
            EXPECT_FALSE(MetadataStripper::hasRemovableMetadata(after)) << keysOf(after);
            EXPECT_TRUE(decodePixels(result.bytes) == decodePixels(c.file));
        } else {
            EXPECT_EQ(result.bytes, c.file); // GIF files are never rewritten
        }
    }
    // A GIF without comments is already optimal.
    const auto clean = dir.write("clean.gif", tinyGIF(false));
    const auto staged = MetadataStripper::stripMetadataOnly(clean, readSourceInfo(clean), dir.path());
    EXPECT_EQ(staged.metadata.at("alreadyOptimal"), "true");
}

TEST(MetadataStripper, ContentDecidesTheTypeNotTheName) {
    TempDir dir;
    const Bytes jpeg =
        editMetadata(makeImage(".jpg", 32, 24), [](Exiv2::Image& i) { addCameraMetadata(i, 1); });
    const auto path = dir.write("looks-like.png", jpeg);
    const auto info = readSourceInfo(path);
    EXPECT_EQ(info.typeIdentifier, "public.jpeg");
    const auto staged = MetadataStripper::stripMetadataOnly(path, info, dir.path());
    // The staged extension follows the input's name although the type came from the content, so
    // the user's file doesn't change its extension. The check below must therefore pass
    // "public.jpeg" explicitly.
    EXPECT_EQ(staged.fileExtension, "png");
    EXPECT_FALSE(
        MetadataStripper::hasRemovableMetadata(readImageProperties(readAll(staged.fileURL), "public.jpeg")));
}

TEST(MetadataStripper, WebPWithoutVP8XLosesItsExifChunk) {
    // A simple-format WebP: only the image chunk, no VP8X.
    const Bytes extended = makeImage(".webp[lossless,strip]", 20, 10);
    // The four zero bytes hold the place of the RIFF size, which is filled in once all the chunks
    // have been appended.
    Bytes webp{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    // Walks the chunks from offset 12, behind the RIFF header, and copies only VP8L. The condition
    // makes sure that a full 8-byte chunk header can be read.
    for (std::size_t at = 12; at + 8 <= extended.size();) {
        const std::size_t size =
            extended[at + 4] | (extended[at + 5] << 8) | (extended[at + 6] << 16) | (extended[at + 7] << 24);
        // Chunks start at even offsets, so an odd payload is followed by a pad byte: a size of 45
        // moves on by 8 + 45 + 1 = 54. Leaving out the pad would make the next header be read one
        // byte early.
        const std::size_t end = at + 8 + size + (size % 2);
        if (std::string(extended.begin() + at, extended.begin() + at + 4) == "VP8L") {
            webp.insert(webp.end(), extended.begin() + at, extended.begin() + end);
        }
        at = end;
    }
    // Stops if the encoder's output held no VP8L chunk, since the rest of the test would then run
    // on a file without an image.
    ASSERT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8L");
    const Bytes exif = tiffExif(6);
    webp.insert(webp.end(), {'E', 'X', 'I', 'F'});
    for (int i = 0; i < 4; ++i)
        webp.push_back(static_cast<std::uint8_t>(exif.size() >> (8 * i)));
    webp.insert(webp.end(), exif.begin(), exif.end());
    if (exif.size() % 2)
        webp.push_back(0);
    // Computed only now because it must include the EXIF chunk and its pad. The first 8 bytes are
    // not counted.
    const auto riff = static_cast<std::uint32_t>(webp.size() - 8);
    for (int i = 0; i < 4; ++i)
        webp[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    TempDir dir;
    const auto path = dir.write("novp8x.webp", webp);
    const auto info = readSourceInfo(path);
    const auto result = MetadataStripper::stripMetadata(path, info);
    EXPECT_TRUE(result.changed);
    // Looks for the whole EXIF block anywhere in the result, so it would also be found if it had
    // merely moved to another place.
    EXPECT_EQ(std::search(result.bytes.begin(), result.bytes.end(), exif.begin(), exif.end()),
              result.bytes.end());
    EXPECT_EQ(std::string(result.bytes.begin() + 12, result.bytes.begin() + 16), "VP8L");
    EXPECT_TRUE(decodePixels(result.bytes) == decodePixels(webp));
}

TEST(MetadataStripper, ShortHEIFExifItemBecomesZeros) {
    TempDir dir;
    const Bytes shortExif{'M', 'M', 0, 42, 0, 0, 0, 8,
                          0,   0,   0, 0,  0, 0, 0, 0}; // 16 bytes + 4-byte header = 20
    const Bytes heic = makeHEIC(32, 24, shortExif, "");
    const auto path = dir.write("short.heic", heic);
    auto info = readSourceInfo(path);
    // Marks the metadata as unreadable, which counts as removable, so the result doesn't depend on
    // how this stub was parsed.
    info.properties.readable = false; // force the strip whatever exiv2 made of the stub
    const auto result = MetadataStripper::stripMetadata(path, info);
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(result.bytes.size(), heic.size());
    // The four zero bytes of the item's header followed by the start of the TIFF block. Finding
    // them in the input first gives meaning to their absence from the output.
    const Bytes needle{0, 0, 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8};
    EXPECT_NE(std::search(heic.begin(), heic.end(), needle.begin(), needle.end()), heic.end());
    EXPECT_EQ(std::search(result.bytes.begin(), result.bytes.end(), needle.begin(), needle.end()),
              result.bytes.end());
    EXPECT_TRUE(decodePixels(result.bytes) == decodePixels(heic));
}

TEST(MetadataStripper, DamagedInputsFailNamingTheFileAndStayUntouched) {
    TempDir dir;
    const Bytes jpeg =
        editMetadata(makeImage(".jpg", 64, 48), [](Exiv2::Image& i) { addCameraMetadata(i, 1); });
    const Bytes png =
        editMetadata(makeImage(".png", 64, 48), [](Exiv2::Image& i) { addCameraMetadata(i, 1, false); });
    const Bytes heic = makeHEIC(64, 48, tiffExif(1), kXMP);
    struct Case {
        std::string name;
        Bytes file;
        QuilloryError::Case errorCase;
        std::string text;
        std::string detail;
    };
    const Case cases[] = {
        {"cut.jpg", Bytes(jpeg.begin(), jpeg.end() - 40), QuilloryError::Case::encodingFailed,
         "strip: jpeg lossless copy", ""},
        {"cut.png", Bytes(png.begin(), png.end() - 30), QuilloryError::Case::imageDecodingFailed, "cut.png",
         "png chunk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.write(c.name, c.file);
        // Reading the source info must still work on the shortened file. The expected error has to
        // come from the strip, and a throw here would end the test.
        const auto info = readSourceInfo(path);
        const QuilloryError error = stripFailure(path, info, dir.path());
        EXPECT_EQ(error.errorCase(), c.errorCase);
        EXPECT_EQ(error.text(), c.text);
        EXPECT_EQ(error.detail(), c.detail);
        // A failed strip must leave the input exactly as it was written.
        EXPECT_EQ(readAll(path), c.file);
    }
    // A truncated HEIC: either no image at all, or a structure error of the blanker.
    const auto cut = dir.write("cut.heic", Bytes(heic.begin(), heic.begin() + heic.size() / 3));
    // Two endings are accepted because a file cut to a third may be refused when its info is read
    // or only later by the strip. In the first case the outer handler requires the error to name
    // the file; in the second, either of two error cases will do.
    try {
        const auto info = readSourceInfo(cut);
        const QuilloryError error = stripFailure(cut, info, dir.path());
        EXPECT_TRUE(error.errorCase() == QuilloryError::Case::imageDecodingFailed ||
                    error.errorCase() == QuilloryError::Case::encodingFailed)
            << error.what();
    } catch (const QuilloryError& error) {
        EXPECT_EQ(error.errorCase(), QuilloryError::Case::imageDecodingFailed);
        EXPECT_EQ(error.text(), "cut.heic");
    }
    // Not an image at all.
    const auto text = dir.write("notes.jpg", Bytes{'h', 'e', 'l', 'l', 'o'});
    // Five bytes of plain text under a .jpg name must be refused by content. If the call returns
    // normally, the next statement records the failure, since no handler would run.
    try {
        (void)readSourceInfo(text);
        ADD_FAILURE();
    } catch (const QuilloryError& error) {
        EXPECT_EQ(error.errorCase(), QuilloryError::Case::imageDecodingFailed);
        EXPECT_EQ(error.text(), "notes.jpg");
    }
}

TEST(MetadataStripper, FileThatVanishesAfterTheCheckIsNotReadable) {
    TempDir dir;
    const Bytes jpeg =
        editMetadata(makeImage(".jpg", 32, 24), [](Exiv2::Image& i) { addCameraMetadata(i, 1); });
    const auto path = dir.write("gone.jpg", jpeg);
    // Read before the file is removed, so the strip starts with valid properties that call for
    // work and meets the missing file only when it opens it.
    const auto info = readSourceInfo(path);
    std::filesystem::remove(path);
    const QuilloryError error = stripFailure(path, info, dir.path());
    EXPECT_EQ(error.errorCase(), QuilloryError::Case::fileNotReadable);
    EXPECT_EQ(error.text(), "gone.jpg");
    // The folder also served as the work folder, so an empty listing shows that the failed strip
    // left no staged or partial file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}
