// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/MetadataFilters.h"
#include "QuilloryError.h"

#include <gtest/gtest.h>

#include <string>

using namespace quillory;
using namespace std::string_literals;

namespace {

// Copies by iterator, so zero bytes inside the string survive. Callers with embedded zeros use the
// s suffix, because a plain literal would be cut at the first one.
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
Bytes ihdr() {
    // A valid 13-byte IHDR body: width 1 and height 1 as big-endian 32-bit values, bit depth 8,
    // colour type 2 (RGB), then three zero method bytes.
    return pngChunk("IHDR", Bytes{0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0});
}
Bytes idat() {
    return pngChunk("IDAT", Bytes{0x78, 0x9C, 0x63, 0x60, 0x60, 0x60, 0, 0, 0, 4, 0, 1});
}
Bytes iend() {
    return pngChunk("IEND", {});
}

// Builds a chunk with a little-endian size that counts the payload only, not the 8-byte header or
// the pad byte. An 11-byte payload stores size 11 but occupies 8 + 11 + 1 = 20 bytes.
Bytes riffChunk(const std::string& code, const Bytes& payload) {
    Bytes out = text(code);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(payload.size() >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    if (payload.size() % 2)
        out.push_back(0);
    return out;
}

Bytes webp(std::initializer_list<Bytes> chunks) {
    Bytes body = text("WEBP");
    for (const auto& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    // The RIFF size covers "WEBP" and the chunks but not the first 8 bytes, so it equals the file
    // length minus 8.
    Bytes out = text("RIFF");
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(body.size() >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Runs the body and returns the detail of its QuilloryError, checking on the way that the case is
// imageDecodingFailed and the text is empty. Another exception type escapes and fails the test.
std::string failureText(const std::function<void()>& body) {
    try {
        body();
    } catch (const QuilloryError& error) {
        EXPECT_EQ(error.errorCase(), QuilloryError::Case::imageDecodingFailed);
        EXPECT_EQ(error.text(), "") << "bytes in memory name no file; the stripper names it";
        return error.detail();
    }
    // Differs from each expected detail, so a body that doesn't throw fails the caller's
    // comparison.
    return "(no failure)";
}

} // namespace

TEST(MetadataFilters, CRCOfIENDIsThePNGEndChunkCRC) {
    // A PNG chunk CRC covers the type and the data. IEND has no data, so the CRC of its four
    // letters is the one stored in the file.
    EXPECT_EQ(crc32(text("IEND")), 0xAE426082u);
    EXPECT_EQ(crc32({}), 0u);
}

TEST(MetadataFilters, OrientationBlockClampsAndEndsWithTheValue) {
    const Bytes block = orientationEXIF(6);
    // 26 bytes: an 8-byte TIFF header, a 2-byte entry count, one 12-byte entry and a 4-byte
    // next-directory offset.
    ASSERT_EQ(block.size(), 26u);
    // From byte 16: the low half of the value count (1), the orientation (6), two bytes filling
    // the 4-byte value field, and a zero offset that ends the directory list.
    EXPECT_EQ(Bytes(block.begin() + 16, block.end()), (Bytes{0, 1, 0, 6, 0, 0, 0, 0, 0, 0}));
    // Byte 19 is the low byte of the big-endian orientation. Values outside 1 to 8 move to the
    // nearer end: 0 becomes 1 and 12 becomes 8.
    EXPECT_EQ(orientationEXIF(0)[19], 1);
    EXPECT_EQ(orientationEXIF(12)[19], 8);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 4), (Bytes{'M', 'M', 0, 0x2A}));
}

TEST(MetadataFilters, PNGCases) {
    const Bytes plain = concat({kSignature, ihdr(), idat(), iend()});
    const Bytes exif6 = pngChunk("eXIf", orientationEXIF(6));
    // The 26-byte block plus 12 bytes for length, type and CRC.
    ASSERT_EQ(exif6.size(), 38u);
    struct Case {
        const char* name;
        Bytes input;
        int orientation;
        Bytes expected;
    };
    // Dropping a chunk is what triggers a rewrite. Without one, the input comes back as it was,
    // trailing data included, and an orientation of 6 adds nothing. With one, data after IEND goes
    // too, and a new eXIf follows IHDR only for an orientation other than 1.
    const Case cases[] = {
        {"plain file unchanged", plain, 1, plain},
        {"plain file unchanged even with an orientation", plain, 6, plain},
        {"text and exif dropped, orientation after IHDR",
         concat({kSignature, ihdr(), pngChunk("tEXt", text("Comment\0hi"s)),
                 pngChunk("eXIf", orientationEXIF(6)), idat(), iend()}),
         6, concat({kSignature, ihdr(), exif6, idat(), iend()})},
        {"text and time dropped",
         concat({kSignature, ihdr(), pngChunk("tEXt", text("parameters\0prompt"s)),
                 pngChunk("tIME", Bytes(7, 1)), idat(), iend()}),
         1, plain},
        {"iTXt and zTXt dropped",
         concat({kSignature, ihdr(), pngChunk("iTXt", text("XML:com.adobe.xmp\0\0\0\0\0<x/>"s)),
                 pngChunk("zTXt", text("Raw profile type exif\0\0x"s)), idat(), iend()}),
         1, plain},
        {"data after IEND kept when nothing dropped", concat({plain, text("trailer")}), 1,
         concat({plain, text("trailer")})},
        {"data after IEND dropped with a chunk",
         concat({kSignature, ihdr(), pngChunk("tIME", Bytes(7, 1)), idat(), iend(), text("trailer")}), 1,
         plain},
        {"nine bytes with a signature unchanged", concat({kSignature, Bytes{0}}), 1,
         concat({kSignature, Bytes{0}})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stripPNGChunks(c.input, c.orientation), c.expected) << c.name;
    }
}

TEST(MetadataFilters, PNGFailures) {
    // The bare 8-byte signature is refused, while the nine-byte case above passes unchanged.
    EXPECT_EQ(failureText([] { (void)stripPNGChunks(kSignature, 1); }), "png signature");
    EXPECT_EQ(failureText([] { (void)stripPNGChunks(text("GIF89a.........."), 1); }), "png signature");
    // A length that points past the end, and the largest 32-bit length (no wrap-around).
    Bytes pastEnd = concat({kSignature, ihdr(), Bytes{0x00, 0x00, 0x10, 0x00}, text("tEXt"), Bytes(8, 0)});
    EXPECT_EQ(failureText([&] { (void)stripPNGChunks(pastEnd, 1); }), "png chunk");
    // In 32-bit arithmetic, 0xFFFFFFFF plus 12 bytes of chunk overhead wraps to 11, which would
    // seem to fit in the 16 bytes after the signature.
    Bytes huge = concat({kSignature, Bytes{0xFF, 0xFF, 0xFF, 0xFF}, text("tEXt"), Bytes(8, 0)});
    EXPECT_EQ(failureText([&] { (void)stripPNGChunks(huge, 1); }), "png chunk");
}

TEST(MetadataFilters, WebPCases) {
    const Bytes vp8 = riffChunk("VP8 ", Bytes(11, 7)); // odd size: padded
    // The flags add up to 0x1C: 0x08 for EXIF, 0x04 for XMP and 0x10 for alpha. Stripping may
    // touch only the first two, so 0x10 must survive.
    const Bytes vp8x = riffChunk("VP8X", Bytes{0x0C | 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const Bytes xmp = riffChunk("XMP ", text("<x:xmpmeta/>"));
    const Bytes exif = riffChunk("EXIF", Bytes(40, 1));

    // XMP removed at orientation 1: flags lose 0x04 and 0x08, RIFF size = length - 8.
    const Bytes out1 = stripWebPChunks(webp({vp8x, vp8, xmp}), 1);
    const Bytes cleanVp8x = riffChunk("VP8X", Bytes{0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(out1, webp({cleanVp8x, vp8}));
    EXPECT_EQ(out1[4] | (out1[5] << 8) | (out1[6] << 16) | (out1[7] << 24),
              static_cast<int>(out1.size() - 8));

    // EXIF at orientation 8: others in order, a new EXIF chunk at the end, flag 0x08 set.
    const Bytes out8 = stripWebPChunks(webp({vp8x, exif, vp8, xmp}), 8);
    // The flags go from 0x1C to 0x18: XMP is cleared, while EXIF stays set because a fresh
    // orientation chunk replaces the old one.
    const Bytes flaggedVp8x = riffChunk("VP8X", Bytes{0x10 | 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(out8, webp({flaggedVp8x, vp8, riffChunk("EXIF", orientationEXIF(8))}));

    // Without VP8X: EXIF dropped, none added.
    EXPECT_EQ(stripWebPChunks(webp({vp8, exif}), 6), webp({vp8}));
    // Nothing to drop: the input itself.
    const Bytes plain = webp({vp8x, vp8});
    // The flags in this VP8X announce EXIF and XMP although neither chunk is present, and the
    // orientation is 6. The file still stays as it is, so only a dropped chunk causes a rewrite.
    EXPECT_EQ(stripWebPChunks(plain, 6), plain);
    // A missing final pad byte is no error.
    Bytes unpadded = webp({vp8});
    // Removes the pad of the 11-byte payload. The RIFF size still says 24 while 23 bytes remain
    // after it, and the filter must accept that.
    unpadded.pop_back();
    EXPECT_EQ(stripWebPChunks(unpadded, 1), unpadded);
}

TEST(MetadataFilters, WebPFailures) {
    // 11 bytes, one short of the 12-byte header. The next line has all 12 but the wrong form type.
    EXPECT_EQ(failureText([] { (void)stripWebPChunks(text("RIFF....WEB"), 1); }), "webp header");
    EXPECT_EQ(failureText([] { (void)stripWebPChunks(text("RIFF....WEBQ"), 1); }), "webp header");
    // The largest 32-bit size is odd, so header and pad would make 8 + size + 1. In 32 bits that
    // wraps to 8 and would seem to fit in the 12 bytes left.
    Bytes pastEnd =
        concat({text("RIFF\0\0\0\0WEBP"s), text("EXIF"), Bytes{0xFF, 0xFF, 0xFF, 0xFF}, Bytes(4, 0)});
    EXPECT_EQ(failureText([&] { (void)stripWebPChunks(pastEnd, 1); }), "webp chunk");
}
