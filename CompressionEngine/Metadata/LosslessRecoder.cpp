// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/LosslessRecoder.h"

#include "ByteRange.h"
#include "PixelBudget.h"
#include "QuilloryError.h"
#include "VipsRuntime.h"

#include <tiffio.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace quillory::LosslessRecoder {
namespace {

// A libtiff client over a byte buffer: read-only over the input, growable for the output.
struct MemoryFile {
    // copyTIFFWithoutMetadata sets readData for its input and writeData for its output, never
    // both. The struct owns neither buffer, so both must outlive the TIFF handle that uses them.
    const std::uint8_t* readData = nullptr;
    Bytes* writeData = nullptr;
    std::uint64_t size = 0;
    // May lie beyond size after a seek; memoryRead then returns 0 and memoryWrite fills the gap.
    std::uint64_t position = 0;
};

tmsize_t memoryRead(thandle_t handle, void* buffer, tmsize_t length) {
    auto* file = static_cast<MemoryFile*>(handle);
    // The output can be read too: libtiff goes back over directories it has written when it links
    // a further one to them.
    const std::uint8_t* data = file->readData ? file->readData : file->writeData->data();
    if (length < 0 || file->position >= file->size) {
        return 0;
    }
    // A read that crosses the end is shortened: with size 100 and position 90, a request for 20
    // bytes copies 10 and moves position to 100. libtiff sees the short count and decides whether
    // that is an error.
    const auto count = static_cast<tmsize_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(length), file->size - file->position));
    std::memcpy(buffer, data + file->position, static_cast<std::size_t>(count));
    file->position += static_cast<std::uint64_t>(count);
    return count;
}

tmsize_t memoryWrite(thandle_t handle, void* buffer, tmsize_t length) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (!file->writeData || length < 0) {
        return -1;
    }
    // This sum can't wrap, since memorySeek keeps position at or below 2^62 and a signed length
    // stays below 2^63. A write after a seek past the end makes resize zero the gap; a write
    // inside the buffer overwrites and leaves the size alone.
    const std::uint64_t end = file->position + static_cast<std::uint64_t>(length);
    if (end > file->writeData->size()) {
        file->writeData->resize(static_cast<std::size_t>(end));
    }
    std::memcpy(file->writeData->data() + file->position, buffer, static_cast<std::size_t>(length));
    file->position = end;
    file->size = std::max<std::uint64_t>(file->size, end);
    return length;
}

toff_t memorySeek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    // SEEK_SET keeps base at 0, so offset is taken as absolute.
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = file->position;
    } else if (whence == SEEK_END) {
        base = file->size;
    }
    const std::uint64_t target = base + offset;
    // toff_t is unsigned, so a sum that wraps shows up as a target below base. A refused seek
    // leaves position where it was.
    if (target < base || target > (std::uint64_t{1} << 62)) {
        return static_cast<toff_t>(-1);
    }
    file->position = target;
    return target;
}

// There is nothing to release, because the caller owns the MemoryFile and its buffer.
int memoryClose(thandle_t) {
    return 0;
}
toff_t memorySize(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->size;
}
// Returning 0 tells libtiff that mapping isn't available, so it goes through memoryRead and
// memorySeek instead.
int memoryMap(thandle_t, void**, toff_t*) {
    return 0;
}
void memoryUnmap(thandle_t, void*, toff_t) {}

struct TIFFClose_ {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TIFFPtr = std::unique_ptr<TIFF, TIFFClose_>;

// libtiff keeps the address of file as its client handle, so the MemoryFile must stay in place
// until the returned pointer has closed the TIFF.
TIFFPtr openMemory(MemoryFile& file, const char* mode) {
    return TIFFPtr(TIFFClientOpen("memory", mode, &file, memoryRead, memoryWrite, memorySeek, memoryClose,
                                  memorySize, memoryMap, memoryUnmap));
}

// The limit of 1 GiB for one strip or tile, applied to the stored length in copyCodedBlocks and to
// the decoded size in copyDirectory, bounds what a damaged header can make us allocate.
constexpr tmsize_t kMaxBlockBytes = tmsize_t{1} << 30;

// A scheme may be listed here only if copyDirectory and copyCodingTags carry over every tag its
// decoder needs; otherwise the copied blocks could not be decoded. Anything unlisted takes the
// decoding path.
bool copiesCodedSamples(std::uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_JPEG:
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_LZMA:
    case COMPRESSION_ZSTD:
    case COMPRESSION_WEBP:
        return true;
    default:
        return false;
    }
}

// The tags a decoder of copied coded samples needs besides the pixel layout.
void copyCodingTags(TIFF* in, TIFF* out) {
    std::uint16_t value = 0;
    // TIFFGetField writes through a pointer of the tag's own width, so these 16-bit tags and the
    // 32-bit fax options below need separate variables. A tag that is absent, or that the current
    // codec doesn't know, is skipped.
    for (const ttag_t tag : {TIFFTAG_PREDICTOR, TIFFTAG_FILLORDER, TIFFTAG_YCBCRPOSITIONING}) {
        if (TIFFGetField(in, tag, &value)) {
            TIFFSetField(out, tag, value);
        }
    }
    std::uint32_t options = 0;
    for (const ttag_t tag : {TIFFTAG_GROUP3OPTIONS, TIFFTAG_GROUP4OPTIONS}) {
        if (TIFFGetField(in, tag, &options)) {
            TIFFSetField(out, tag, options);
        }
    }
    std::uint16_t horizontal = 0, vertical = 0;
    if (TIFFGetField(in, TIFFTAG_YCBCRSUBSAMPLING, &horizontal, &vertical)) {
        TIFFSetField(out, TIFFTAG_YCBCRSUBSAMPLING, horizontal, vertical);
    }
    // The input handle owns the array this pointer is set to; TIFFSetField copies the values, so
    // nothing is freed here.
    float* numbers = nullptr;
    if (TIFFGetField(in, TIFFTAG_YCBCRCOEFFICIENTS, &numbers) && numbers) {
        TIFFSetField(out, TIFFTAG_YCBCRCOEFFICIENTS, numbers);
    }
    if (TIFFGetField(in, TIFFTAG_REFERENCEBLACKWHITE, &numbers) && numbers) {
        TIFFSetField(out, TIFFTAG_REFERENCEBLACKWHITE, numbers);
    }
    // JPEG strips and tiles may leave their quantization and Huffman tables to this shared tag.
    // Without it such blocks, copied as stored, could not be decoded.
    std::uint32_t tablesLength = 0;
    void* tables = nullptr;
    if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &tablesLength, &tables) && tablesLength > 0) {
        TIFFSetField(out, TIFFTAG_JPEGTABLES, tablesLength, tables);
    }
}

// Copies every strip or tile as stored. A block can't be larger than the file it comes from.
template <class Failure>
void copyCodedBlocks(TIFF* in, TIFF* out, bool tiled, std::uint64_t fileSize, const Failure& frameFailure) {
    const std::uint32_t blocks = tiled ? TIFFNumberOfTiles(in) : TIFFNumberOfStrips(in);
    std::vector<std::uint8_t> block;
    for (std::uint32_t index = 0; index < blocks; ++index) {
        const std::uint64_t length = TIFFGetStrileByteCount(in, index);
        if (length == 0) {
            continue; // a block never written stays unwritten
        }
        // Checked before the resize, so a small file that claims a huge block fails without the
        // allocation.
        if (length > fileSize || length > static_cast<std::uint64_t>(kMaxBlockBytes)) {
            throw frameFailure();
        }
        block.resize(static_cast<std::size_t>(length));
        const auto size = static_cast<tmsize_t>(length);
        const tmsize_t got = tiled ? TIFFReadRawTile(in, index, block.data(), size)
                                   : TIFFReadRawStrip(in, index, block.data(), size);
        // A short read is refused too, since part of a coded block is no lossless copy.
        if (got != size) {
            throw frameFailure();
        }
        const tmsize_t written = tiled ? TIFFWriteRawTile(out, index, block.data(), got)
                                       : TIFFWriteRawStrip(out, index, block.data(), got);
        if (written != got) {
            throw QuilloryError::encodingFailed("strip: lossless finalize");
        }
    }
}

// Copies the current directory of in as the next one of out. Only the tags named here are carried
// over, which is how other metadata is left behind, so a tag that affects how pixels are shown
// must be added explicitly. All tags are set before the first block is written, as libtiff fixes
// the layout then.
void copyDirectory(TIFF* in, TIFF* out, int index, std::int64_t orientation, std::uint64_t fileSize) {
    const auto frameFailure = [&] {
        return QuilloryError::imageDecodingFailed({}, "frame " + std::to_string(index));
    };
    const auto destinationFailure = [] {
        return QuilloryError::encodingFailed("strip: lossless destination");
    };
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height) ||
        !fitsPixelBudget(width, height)) {
        throw frameFailure();
    }
    std::uint16_t bitsPerSample = 1, samplesPerPixel = 1, planar = PLANARCONFIG_CONTIG, sampleFormat = 1;
    std::uint16_t compression = COMPRESSION_NONE, photometric = PHOTOMETRIC_MINISBLACK;
    // The defaulted getter supplies TIFF's standard value for an absent tag, for example one bit
    // per sample and one sample per pixel.
    TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(in, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);
    // Photometric has no standard default, so it is inferred: three or more samples count as RGB,
    // fewer as greyscale with black at zero.
    if (!TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photometric)) {
        photometric = samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    // Old-style JPEG may keep its tables at file offsets named by tags, which a copy of the blocks
    // alone would not bring along.
    if (compression == COMPRESSION_OJPEG) {
        throw destinationFailure();
    }
    // The coded samples are copied as they are whenever the scheme is one whose decoding needs no more than
    // the tags copied here: the pixels and their coding (JPEG quality, LZW or Deflate with its predictor)
    // stay exactly as they were. Only other schemes are decoded and written again with LZW.
    const bool rawCopy = copiesCodedSamples(compression);
    if (!rawCopy && photometric == PHOTOMETRIC_YCBCR) {
        throw destinationFailure(); // subsampled YCbCr outside JPEG: no lossless sample copy
    }
    const std::uint16_t outCompression = rawCopy ? compression : COMPRESSION_LZW;

    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, bitsPerSample);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, samplesPerPixel);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, planar);
    TIFFSetField(out, TIFFTAG_SAMPLEFORMAT, sampleFormat);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC,
                 !rawCopy && photometric == PHOTOMETRIC_YCBCR ? std::uint16_t{PHOTOMETRIC_RGB} : photometric);
    // libtiff registers a codec's own tags, such as the predictor or the JPEG tables, when the
    // compression is set. This must therefore come before copyCodingTags, whose settings would be
    // refused otherwise.
    TIFFSetField(out, TIFFTAG_COMPRESSION, outCompression);
    std::uint16_t extraCount = 0;
    std::uint16_t* extraValues = nullptr;
    // These values tell a reader whether a fourth sample is alpha, and whether colours are
    // premultiplied by it. They follow the sample count because libtiff checks them against it.
    if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &extraCount, &extraValues) && extraCount > 0) {
        TIFFSetField(out, TIFFTAG_EXTRASAMPLES, extraCount, extraValues);
    }
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    // The three tables have 2^bitsPerSample entries each, 256 for 8 bits, so the bit depth must be
    // set on the output first.
    if (photometric == PHOTOMETRIC_PALETTE && TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue)) {
        TIFFSetField(out, TIFFTAG_COLORMAP, red, green, blue);
    }
    std::uint32_t iccLength = 0;
    void* icc = nullptr;
    // The colour profile is kept on purpose: without it the same sample values could be shown as
    // different colours.
    if (TIFFGetField(in, TIFFTAG_ICCPROFILE, &iccLength, &icc) && iccLength > 0) {
        TIFFSetField(out, TIFFTAG_ICCPROFILE, iccLength, icc);
    }
    float resolution = 0;
    if (TIFFGetField(in, TIFFTAG_XRESOLUTION, &resolution)) {
        TIFFSetField(out, TIFFTAG_XRESOLUTION, resolution);
    }
    if (TIFFGetField(in, TIFFTAG_YRESOLUTION, &resolution)) {
        TIFFSetField(out, TIFFTAG_YRESOLUTION, resolution);
    }
    std::uint16_t unit = 0;
    if (TIFFGetField(in, TIFFTAG_RESOLUTIONUNIT, &unit)) {
        TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, unit);
    }
    std::uint32_t subfileType = 0;
    if (TIFFGetField(in, TIFFTAG_SUBFILETYPE, &subfileType)) {
        TIFFSetField(out, TIFFTAG_SUBFILETYPE, subfileType);
    }
    std::uint16_t page = 0, pages = 0;
    if (TIFFGetField(in, TIFFTAG_PAGENUMBER, &page, &pages)) {
        TIFFSetField(out, TIFFTAG_PAGENUMBER, page, pages);
    }
    if (rawCopy) {
        copyCodingTags(in, out);
    }
    // TIFF takes a missing orientation as 1, so 1 is not written. Other values are clamped to the
    // legal range: 9 becomes 8, and 0 becomes 1.
    if (index == 0 && orientation != 1) {
        TIFFSetField(out, TIFFTAG_ORIENTATION,
                     static_cast<std::uint16_t>(std::clamp<std::int64_t>(orientation, 1, 8)));
    }

    const bool tiled = TIFFIsTiled(in) != 0;
    // The output takes over the input's tile or strip size, so that block numbers mean the same
    // pixels in both files.
    if (tiled) {
        std::uint32_t tileWidth = 0, tileLength = 0;
        TIFFGetField(in, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(in, TIFFTAG_TILELENGTH, &tileLength);
        TIFFSetField(out, TIFFTAG_TILEWIDTH, tileWidth);
        TIFFSetField(out, TIFFTAG_TILELENGTH, tileLength);
    } else {
        std::uint32_t rowsPerStrip = height;
        TIFFGetFieldDefaulted(in, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        // An absent tag defaults to 2^32 - 1, meaning one strip for the whole image. The minimum
        // turns that into the real height: 100 for an image of 100 rows.
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, std::min(rowsPerStrip, height));
    }
    if (rawCopy) {
        copyCodedBlocks(in, out, tiled, fileSize, frameFailure);
        if (!TIFFWriteDirectory(out)) {
            throw QuilloryError::encodingFailed("strip: lossless finalize");
        }
        return;
    }
    if (photometric == PHOTOMETRIC_YCBCR) {
        TIFFSetField(in, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    // libtiff returns 0 when the size can't be computed, for example on overflow, so that case is
    // refused along with oversized blocks.
    const tmsize_t blockSize = tiled ? TIFFTileSize(in) : TIFFStripSize(in);
    if (blockSize <= 0 || blockSize > kMaxBlockBytes) {
        throw frameFailure();
    }
    std::vector<std::uint8_t> block(static_cast<std::size_t>(blockSize));
    if (tiled) {
        const std::uint32_t tiles = TIFFNumberOfTiles(in);
        for (std::uint32_t tile = 0; tile < tiles; ++tile) {
            const tmsize_t got = TIFFReadEncodedTile(in, tile, block.data(), blockSize);
            if (got < 0) {
                throw frameFailure();
            }
            if (TIFFWriteEncodedTile(out, tile, block.data(), got) < 0) {
                throw QuilloryError::encodingFailed("strip: lossless finalize");
            }
        }
    } else {
        const std::uint32_t strips = TIFFNumberOfStrips(in);
        for (std::uint32_t strip = 0; strip < strips; ++strip) {
            // The last strip may hold fewer rows: 100 rows in strips of 16 make seven strips, the
            // last with 4. Passing got on, not blockSize, keeps the leftover bytes of the previous
            // strip out of the output.
            const tmsize_t got = TIFFReadEncodedStrip(in, strip, block.data(), blockSize);
            if (got < 0) {
                throw frameFailure();
            }
            if (TIFFWriteEncodedStrip(out, strip, block.data(), got) < 0) {
                throw QuilloryError::encodingFailed("strip: lossless finalize");
            }
        }
    }
    // Besides storing the tags, this resets the handle's current directory, so the next
    // copyDirectory call starts a new page.
    if (!TIFFWriteDirectory(out)) {
        throw QuilloryError::encodingFailed("strip: lossless finalize");
    }
}

using VipsPtr = VipsImageHandle;

void appendLE16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

} // namespace

Bytes copyTIFFWithoutMetadata(std::span<const std::uint8_t> file, std::int64_t orientation) {
    MemoryFile input{file.data(), nullptr, file.size(), 0};
    TIFFPtr in = openMemory(input, "rm");
    if (!in) {
        throw QuilloryError::encodingFailed("strip: lossless destination");
    }
    Bytes output;
    // outputFile and output are declared before out and so destroyed after it. If copyDirectory
    // throws, closing the handle may still write into them.
    output.reserve(file.size());
    MemoryFile outputFile{nullptr, &output, 0, 0};
    // BigTIFF only when the input is one: classic TIFF offsets end at 4 GiB.
    const bool big = file.size() >= 4 && file[2] == 0x2B;
    TIFFPtr out = openMemory(outputFile, big ? "w8" : "w");
    if (!out) {
        throw QuilloryError::encodingFailed("strip: lossless destination");
    }
    int index = 0;
    // Opening the input has already read its first directory, so the copy comes before the first
    // TIFFReadDirectory.
    do {
        copyDirectory(in.get(), out.get(), index, orientation, file.size());
        ++index;
    } while (TIFFReadDirectory(in.get()));
    // Closing can still write, so the size and the bytes are final only after this. Returning
    // output while the handle is open could lose data.
    out.reset(); // flushes
    output.resize(static_cast<std::size_t>(outputFile.size));
    if (output.empty()) {
        throw QuilloryError::encodingFailed("strip: lossless finalize");
    }
    return output;
}

// Decodes the image to 8-bit sRGB and builds a new BMP around the pixels, so no header field or
// trailing bytes of the input are carried over. The result has 24 bits per pixel, or 32 with
// alpha, whatever depth or palette the input had.
Bytes rewriteBMP(std::span<const std::uint8_t> file) {
    ensureVipsStarted();
    const auto frameFailure = [] { return QuilloryError::imageDecodingFailed({}, "frame 0"); };
    // vips may defer decoding, so success here doesn't mean that the pixels could be read. The
    // file bytes must stay valid until vips_image_write_to_memory has run.
    VipsPtr image(
        vips_image_new_from_buffer(file.data(), file.size(), "", "fail_on", VIPS_FAIL_ON_ERROR, nullptr));
    if (!image || !fitsPixelBudget(image->Xsize, image->Ysize)) {
        // vips collects messages in a global buffer; clearing it keeps this failure out of the
        // text of a later one.
        vips_error_clear();
        throw frameFailure();
    }
    VipsImage* srgb = nullptr;
    if (vips_colourspace(image.get(), &srgb, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
        vips_error_clear();
        throw frameFailure();
    }
    // Each result gets its holder at once, so a throw in a later step releases it.
    VipsPtr srgbHolder(srgb);
    VipsImage* cast = nullptr;
    // The row loop below reads one byte per sample, so the format has to be 8-bit unsigned.
    if (vips_cast_uchar(srgb, &cast, nullptr) != 0) {
        vips_error_clear();
        throw frameFailure();
    }
    VipsPtr castHolder(cast);
    // After the sRGB conversion three bands are colour and a fourth is taken as alpha. The
    // extraction then drops anything beyond, so pixels holds exactly the channel count computed
    // below.
    const bool alpha = cast->Bands >= 4;
    VipsImage* banded = nullptr;
    if (vips_extract_band(cast, &banded, 0, "n", alpha ? 4 : 3, nullptr) != 0) {
        vips_error_clear();
        throw frameFailure();
    }
    VipsPtr bandedHolder(banded);
    std::size_t length = 0;
    // The buffer is allocated by GLib, so g_free must release it. Decoding errors that vips
    // deferred appear here as a null result.
    std::unique_ptr<void, decltype(&g_free)> pixels(vips_image_write_to_memory(banded, &length), &g_free);
    if (!pixels) {
        vips_error_clear();
        throw frameFailure();
    }
    const std::uint32_t width = static_cast<std::uint32_t>(banded->Xsize);
    const std::uint32_t height = static_cast<std::uint32_t>(banded->Ysize);
    const std::uint32_t channels = alpha ? 4 : 3;
    // BMP rows are padded to a multiple of four bytes. With width 5 and three channels, 15 + 3 =
    // 18 is rounded down to 16, so each row ends in one zero byte; with four channels no padding
    // is needed.
    const std::uint64_t stride = (std::uint64_t{width} * channels + 3) & ~std::uint64_t{3};
    // The 40-byte header has no alpha mask, so an image with alpha needs the 108-byte version 4
    // header.
    const std::uint32_t headerSize = alpha ? 108 : 40;
    const std::uint64_t pixelBytes = stride * height;
    const std::uint64_t fileSize = 14 + headerSize + pixelBytes;
    // The file size field has 32 bits; the sums above use 64 so that a larger size is noticed here
    // and not truncated.
    if (fileSize > 0xFFFFFFFFu) {
        throw QuilloryError::encodingFailed("strip: lossless finalize");
    }
    Bytes out;
    out.reserve(static_cast<std::size_t>(fileSize));
    out.push_back('B');
    out.push_back('M');
    bytes::appendLE32(out, static_cast<std::uint32_t>(fileSize));
    bytes::appendLE32(out, 0);
    // The offset of the first pixel byte: 54 without alpha, 122 with it. It must match what is
    // really written before the rows.
    bytes::appendLE32(out, 14 + headerSize);
    bytes::appendLE32(out, headerSize);
    bytes::appendLE32(out, width);
    bytes::appendLE32(out, height); // positive: bottom-up rows
    appendLE16(out, 1);
    appendLE16(out, static_cast<std::uint16_t>(channels * 8));
    bytes::appendLE32(out, alpha ? 3 : 0); // BI_BITFIELDS with an alpha mask, else BI_RGB
    bytes::appendLE32(out, static_cast<std::uint32_t>(pixelBytes));
    bytes::appendLE32(out, 2835);
    bytes::appendLE32(out, 2835);
    // Zero colours used and zero important colours: at 24 or 32 bits there is no palette.
    bytes::appendLE32(out, 0);
    bytes::appendLE32(out, 0);
    // The masks are for red, green, blue and alpha in that order. This block adds 16 bytes of
    // masks, 4 of colour space and 48 of zeros to the 40 already written, which gives the
    // announced 108.
    if (alpha) {
        bytes::appendLE32(out, 0x00FF0000u);
        bytes::appendLE32(out, 0x0000FF00u);
        bytes::appendLE32(out, 0x000000FFu);
        bytes::appendLE32(out, 0xFF000000u);
        bytes::appendLE32(out, 0x73524742u); // 'sRGB'
        out.insert(out.end(), 36 + 12, 0);   // endpoints and gamma, unused with sRGB
    }
    const auto* source = static_cast<const std::uint8_t*>(pixels.get());
    // Rows are stored bottom-up, so the last source row goes first. The test comes before the
    // decrement, so the unsigned counter visits height - 1 down to 0 and the loop ends without a
    // wrapped index.
    for (std::uint32_t row = height; row-- > 0;) {
        const std::uint8_t* line = source + std::uint64_t{row} * width * channels;
        const std::size_t start = out.size();
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* pixel = line + std::uint64_t{x} * channels;
            // vips delivers red, green, blue, while BMP stores blue first. Read as a little-endian
            // number, the four bytes B, G, R, A match the masks above.
            out.push_back(pixel[2]);
            out.push_back(pixel[1]);
            out.push_back(pixel[0]);
            if (alpha) {
                out.push_back(pixel[3]);
            }
        }
        // Fills the row up to stride, so that the bytes written agree with pixelBytes and fileSize
        // in the header.
        out.insert(out.end(), stride - (out.size() - start), 0);
    }
    return out;
}

} // namespace quillory::LosslessRecoder
