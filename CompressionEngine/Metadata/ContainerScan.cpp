// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/ContainerScan.h"

#include "ByteRange.h"
#include "QuilloryError.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

namespace quillory::ContainerScan {
namespace {

using Span = std::span<const std::uint8_t>;

// The file name is left empty because these functions see only bytes.
[[noreturn]] void failJPEG() {
    throw QuilloryError::imageDecodingFailed({}, "jpeg segment");
}

// Compares only when the whole prefix lies before `end`, so a segment or file too short for it
// gives false instead of a read past the end. `offset` and `end` are absolute positions in `data`.
bool startsWith(Span data, std::int64_t offset, std::int64_t end, std::string_view prefix) {
    if (!bytes::rangeFits(offset, static_cast<std::int64_t>(prefix.size()), end)) {
        return false;
    }
    return std::memcmp(data.data() + offset, prefix.data(), prefix.size()) == 0;
}

// One piece of a JPEG file: a marker segment (with its 0xFF, marker and length bytes) or entropy-coded data.
struct Piece {
    int marker;           // 0 for entropy-coded data
    std::int64_t start;   // first byte (the 0xFF of the marker)
    std::int64_t end;     // one past the last byte
    std::int64_t payload; // first byte after the length field (segments with a length)
};

// The pieces touch each other and cover every byte from 0 to `eoiEnd`, so copying all of them in
// order gives back the JPEG up to and including EOI. Whatever follows `eoiEnd` belongs to no
// piece.
struct JPEGLayout {
    std::vector<Piece> pieces; // from SOI to EOI inclusive
    std::int64_t eoiEnd = 0;
};

// Walks from marker to marker and throws at the first thing that does not fit; only an EOI ends it
// normally. Fill bytes before a marker are counted into that marker's piece, so `start` can lie
// well before the marker and `payload` is not always `start + 4`.
JPEGLayout parseJPEG(Span data) {
    const auto size = static_cast<std::int64_t>(data.size());
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
        failJPEG();
    }
    JPEGLayout layout;
    layout.pieces.push_back(Piece{0xD8, 0, 2, 2});
    std::int64_t position = 2;
    while (true) {
        // Fill bytes: any number of 0xFF before a marker.
        if (position >= size || data[static_cast<std::size_t>(position)] != 0xFF) {
            failJPEG();
        }
        // `markerAt` ends on the last 0xFF of the run, the one directly before the marker byte.
        // `position` stays at the first, so that the piece includes the fill.
        std::int64_t markerAt = position;
        while (markerAt + 1 < size && data[static_cast<std::size_t>(markerAt + 1)] == 0xFF) {
            ++markerAt;
        }
        if (markerAt + 1 >= size) {
            failJPEG();
        }
        const int marker = data[static_cast<std::size_t>(markerAt + 1)];
        // 0xFF 0x00 is a stuffed data byte and has a meaning only inside a scan, which is consumed
        // further down.
        if (marker == 0x00) {
            failJPEG();
        }
        if (marker == 0xD9) {
            layout.pieces.push_back(Piece{marker, position, markerAt + 2, markerAt + 2});
            layout.eoiEnd = markerAt + 2;
            return layout;
        }
        // These markers stand alone without a length field. Reading one would take the next
        // marker's bytes for a length and lose the structure.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            layout.pieces.push_back(Piece{marker, position, markerAt + 2, markerAt + 2});
            position = markerAt + 2;
            continue;
        }
        // The length counts its own two bytes but not the marker, so 2 is the smallest valid value
        // and means an empty payload.
        const auto length = bytes::readBE<2>(data, markerAt + 2);
        if (!length || *length < 2) {
            failJPEG();
        }
        // With the marker's 0xFF at 20 and a length of 16, the payload starts at 24 and the
        // segment ends at 38, where the next marker must begin.
        const std::int64_t end = markerAt + 2 + static_cast<std::int64_t>(*length);
        if (end > size) {
            failJPEG();
        }
        layout.pieces.push_back(Piece{marker, position, end, markerAt + 4});
        position = end;
        // A scan has no length for its picture data, so its end has to be searched for after the
        // SOS header.
        if (marker == 0xDA) {
            // Entropy-coded data runs to the next marker that is not a stuffed zero or a restart marker.
            std::int64_t scan = position;
            while (true) {
                // When nothing is left, the search covers zero bytes and finds nothing, so a file
                // cut off inside a scan fails here.
                const void* found =
                    std::memchr(data.data() + scan, 0xFF, static_cast<std::size_t>(size - scan));
                if (!found) {
                    failJPEG();
                }
                scan = static_cast<const std::uint8_t*>(found) - data.data();
                if (scan + 1 >= size) {
                    failJPEG();
                }
                const std::uint8_t next = data[static_cast<std::size_t>(scan + 1)];
                // Stuffed zeros and restart markers are part of the picture data. Stepping over
                // both bytes keeps one scan in one piece.
                if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                    scan += 2;
                    continue;
                }
                if (next == 0xFF) {
                    // Fill byte before a marker; the marker walk above consumes the run.
                    break;
                }
                break;
            }
            // A scan without data adds no piece, as marker 0 is reserved for real entropy-coded
            // bytes.
            if (scan > position) {
                layout.pieces.push_back(Piece{0, position, scan, position});
            }
            // The outer loop goes on at the marker that ended the scan. Progressive files have
            // tables and further scans here, and a comment between two scans is found the same
            // way.
            position = scan;
        }
    }
}

// Which JPEG segments survive stripping.
bool keepsSegment(Span data, const Piece& piece) {
    // `stripJPEGSegments` and `jpegHasExtraMetadata` both decide by this function, so a change
    // here alters what is removed and what is reported together.
    const int m = piece.marker;
    if (m == 0) {
        return true;
    }
    // The explicit length of 5 makes the closing zero byte part of the comparison; a plain literal
    // would stop before it. An APP0 with another identifier, such as a JFXX thumbnail, is dropped.
    if (m == 0xE0) {
        return startsWith(data, piece.payload, piece.end, std::string_view("JFIF\0", 5));
    }
    // APP2 is also used for things other than colour profiles, so the identifier decides and not
    // the marker.
    if (m == 0xE2) {
        return startsWith(data, piece.payload, piece.end, std::string_view("ICC_PROFILE\0", 12));
    }
    if (m == 0xEE) {
        return startsWith(data, piece.payload, piece.end, "Adobe");
    }
    // Everything outside APP0 to APP15 and COM is kept, including tables, frame headers, scan
    // headers and the standalone markers, since the decoder may need it.
    return !(m >= 0xE0 && m <= 0xEF) && m != 0xFE;
}

// Builds the segment as marker, length, "Exif" with two zero bytes, then the TIFF block. A 26-byte
// block gives a length of 2 + 6 + 26 = 34. The high length byte is fixed at 0, so the block must
// not grow beyond 247 bytes.
Bytes orientationAPP1(std::int64_t orientation) {
    const Bytes block = orientationEXIF(orientation);
    const std::uint8_t header[] = {0xFF, 0xE1, 0x00, static_cast<std::uint8_t>(2 + 6 + block.size()),
                                   'E',  'x',  'i',  'f', 0, 0};
    // Sized once and filled: growing a vector by an insert here made GCC 12 warn of a copy out of bounds that
    // cannot happen (-Warray-bounds, a known false positive of its inlined range insert).
    Bytes segment(std::size(header) + block.size());
    std::copy(block.begin(), block.end(), std::copy(std::begin(header), std::end(header), segment.begin()));
    return segment;
}

// Takes the orientation from byte 19, builds the block this program would write for it and
// compares all 26 bytes. Any difference, even in byte order, makes the block count as more than an
// orientation.
bool isMinimalOrientationEXIF(Span tiff) {
    if (tiff.size() != 26) {
        return false;
    }
    // A zero is replaced by 1 only for building the block; the range test on the next line still
    // refuses it.
    const Bytes expected = orientationEXIF(tiff[19] == 0 ? 1 : tiff[19]);
    return tiff[19] >= 1 && tiff[19] <= 8 && std::memcmp(expected.data(), tiff.data(), 26) == 0;
}

} // namespace

// Copies the kept pieces in file order and adds the new EXIF segment on the way. An EXIF segment
// already in the file is never kept, so the result holds at most the one written here.
Bytes stripJPEGSegments(Span file, std::int64_t orientation) {
    const JPEGLayout layout = parseJPEG(file);
    Bytes out;
    // The added segment takes 10 header bytes plus the 26-byte block, so 64 spare bytes avoid a
    // second allocation.
    out.reserve(static_cast<std::size_t>(layout.eoiEnd) + 64);
    // Orientation 1 is what a reader assumes without EXIF, so it is treated as already written.
    bool exifWritten = orientation == 1;
    for (std::size_t i = 0; i < layout.pieces.size(); ++i) {
        const Piece& piece = layout.pieces[i];
        if (!keepsSegment(file, piece)) {
            continue;
        }
        out.insert(out.end(), file.begin() + piece.start, file.begin() + piece.end);
        // The EXIF segment goes right after SOI, or after a JFIF segment that directly follows SOI.
        if (!exifWritten) {
            // The next APP0 counts only if it survives. Before a JFXX segment, which is dropped,
            // the EXIF segment has to go directly after SOI.
            const bool jfifNext = i + 1 < layout.pieces.size() && layout.pieces[i + 1].marker == 0xE0 &&
                                  keepsSegment(file, layout.pieces[i + 1]);
            if (piece.marker == 0xE0 || (piece.marker == 0xD8 && !jfifNext)) {
                const Bytes app1 = orientationAPP1(orientation);
                out.insert(out.end(), app1.begin(), app1.end());
                exifWritten = true;
            }
        }
    }
    return out;
}

// Looks only at the start of the file and splices the new segments in, without walking the rest.
// With orientation 1 and no profile, the input is returned as it is, before even SOI is checked.
Bytes insertJPEGOrientation(Span file, std::int64_t orientation, Span iccProfile) {
    if (orientation == 1 && iccProfile.empty()) {
        return Bytes(file.begin(), file.end());
    }
    if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) {
        failJPEG();
    }
    std::int64_t at = 2;
    // JFIF expects its APP0 right behind SOI, so the insertion point moves past it. The length is
    // counted from byte 4: the usual 16 gives 20.
    if (file[2] == 0xFF && file[3] == 0xE0) {
        const auto length = bytes::readBE<2>(file, 4);
        if (!length || !bytes::rangeFits(4, static_cast<std::int64_t>(*length),
                                         static_cast<std::int64_t>(file.size()))) {
            failJPEG();
        }
        at = 4 + static_cast<std::int64_t>(*length);
    }
    // Despite its name, this buffer collects all inserted bytes: the EXIF segment first, if there
    // is one, then the ICC segments.
    Bytes app1 = orientation == 1 ? Bytes{} : orientationAPP1(orientation);
    // ICC profiles are split into numbered APP2 segments of at most 65,519 data bytes.
    constexpr std::size_t kChunk = 65519;
    // Rounds up: a profile of 100,000 bytes gives 2 segments, with 65,519 and 34,481 bytes. An
    // empty profile gives 0.
    const std::size_t chunks = (iccProfile.size() + kChunk - 1) / kChunk;
    // The segment number and the count are stored in one byte each, so a profile over 255 × 65,519
    // bytes cannot be written.
    if (chunks > 255) {
        failJPEG();
    }
    for (std::size_t i = 0; i < chunks; ++i) {
        const std::size_t length = std::min(kChunk, iccProfile.size() - i * kChunk);
        // Two length bytes, 12 identifier bytes, number and count come before the data. A full
        // segment reaches 65,535, the largest value the two length bytes can hold.
        const std::size_t segmentLength = 2 + 14 + length;
        app1.insert(app1.end(), {0xFF, 0xE2, static_cast<std::uint8_t>(segmentLength >> 8),
                                 static_cast<std::uint8_t>(segmentLength & 0xFF)});
        const std::string_view id("ICC_PROFILE\0", 12);
        app1.insert(app1.end(), id.begin(), id.end());
        // Numbering starts at 1, as the ICC convention requires; readers use it to put the profile
        // together again.
        app1.push_back(static_cast<std::uint8_t>(i + 1));
        app1.push_back(static_cast<std::uint8_t>(chunks));
        app1.insert(app1.end(), iccProfile.begin() + i * kChunk, iccProfile.begin() + i * kChunk + length);
    }
    Bytes out;
    out.reserve(file.size() + app1.size());
    out.insert(out.end(), file.begin(), file.begin() + at);
    out.insert(out.end(), app1.begin(), app1.end());
    out.insert(out.end(), file.begin() + at, file.end());
    return out;
}

// Adds the chunk between IHDR and whatever follows, which keeps it ahead of the image data.
// Existing chunks are not searched, so the input should not already have an eXIf chunk.
Bytes insertPNGOrientation(Span file, std::int64_t orientation) {
    if (orientation == 1) {
        return Bytes(file.begin(), file.end());
    }
    // IHDR is the first chunk: 8 signature bytes, then 4 + 4 + 13 + 4.
    if (file.size() < 33 || !startsWith(file, 12, 16, "IHDR")) {
        throw QuilloryError::imageDecodingFailed({}, "png chunk");
    }
    const Bytes chunk = pngChunk("eXIf", orientationEXIF(orientation));
    Bytes out;
    out.reserve(file.size() + chunk.size());
    out.insert(out.end(), file.begin(), file.begin() + 33);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), file.begin() + 33, file.end());
    return out;
}

// Uses the parser's exception as the answer. Only structure is judged: picture data is not
// decoded, and bytes after EOI do not make a file incomplete. Other exceptions, such as running
// out of memory, pass through.
bool jpegIsComplete(Span file) {
    try {
        (void)parseJPEG(file);
        return true;
    } catch (const QuilloryError&) {
        return false;
    }
}

// Stops at the first extra piece. A file that `parseJPEG` refuses throws here instead of giving an
// answer.
bool jpegHasExtraMetadata(Span file) {
    const JPEGLayout layout = parseJPEG(file);
    if (layout.eoiEnd < static_cast<std::int64_t>(file.size())) {
        return true;
    }
    for (const Piece& piece : layout.pieces) {
        if (keepsSegment(file, piece)) {
            continue;
        }
        if (piece.marker == 0xE1) {
            // EXIF and the main XMP packet are judged by their keys; anything else in APP1 is extra.
            if (startsWith(file, piece.payload, piece.end, std::string_view("Exif\0", 5)) ||
                startsWith(file, piece.payload, piece.end,
                           std::string_view("http://ns.adobe.com/xap/1.0/\0", 29))) {
                continue;
            }
        }
        // Reached by any dropped segment that is not plain EXIF or main XMP. Extended XMP has a
        // different identifier and ends up here too.
        return true;
    }
    return false;
}

bool pngHasExtraMetadata(Span file) {
    const auto size = static_cast<std::int64_t>(file.size());
    if (size < 8) {
        throw QuilloryError::imageDecodingFailed({}, "png signature");
    }
    // The walk starts behind the 8 signature bytes, whose values are not compared.
    std::int64_t position = 8;
    // 12 bytes are the smallest chunk: length, type and checksum with no data. This check is also
    // what allows the length below to be dereferenced.
    while (bytes::rangeFits(position, 12, size)) {
        const auto length = static_cast<std::int64_t>(*bytes::readBE<4>(file, position));
        // The length field covers the data only. An IHDR at 8 with length 13 ends at 8 + 12 + 13 =
        // 33.
        const auto end = bytes::checkedAdd(position, 12 + length);
        if (!end || *end > size) {
            throw QuilloryError::imageDecodingFailed({}, "png chunk");
        }
        const std::int64_t typeAt = position + 4;
        if (startsWith(file, typeAt, size, "tEXt") || startsWith(file, typeAt, size, "zTXt") ||
            startsWith(file, typeAt, size, "iTXt") || startsWith(file, typeAt, size, "tIME")) {
            return true;
        }
        // An orientation block like the one `insertPNGOrientation` writes is not reported, so the
        // program's own output does not count as carrying metadata.
        if (startsWith(file, typeAt, size, "eXIf") &&
            !isMinimalOrientationEXIF(file.subspan(position + 8, length))) {
            return true;
        }
        if (startsWith(file, typeAt, size, "IEND")) {
            break;
        }
        position = *end;
    }
    // A file that runs out of chunks without IEND also arrives here; `pngIsComplete` is the check
    // for that case.
    return false;
}

// Walks the chunks like `pngHasExtraMetadata`, but answers false where that one throws. Chunk
// checksums are not verified.
bool pngIsComplete(Span file) {
    const auto size = static_cast<std::int64_t>(file.size());
    if (size < 8) {
        return false;
    }
    std::int64_t position = 8;
    while (bytes::rangeFits(position, 12, size)) {
        const auto length = static_cast<std::int64_t>(*bytes::readBE<4>(file, position));
        const auto end = bytes::checkedAdd(position, 12 + length);
        if (!end || *end > size) {
            return false;
        }
        if (startsWith(file, position + 4, size, "IEND")) {
            return true;
        }
        position = *end;
    }
    return false;
}

// Never fails on a damaged file: the walk stops at the first chunk that does not fit and the count
// rests on what was seen before it.
std::int64_t pngImageCount(Span file) {
    const auto size = static_cast<std::int64_t>(file.size());
    bool animated = false;
    bool seenImageData = false;
    bool defaultIsFrame = false;
    std::int64_t frames = 0;
    std::int64_t position = 8;
    while (bytes::rangeFits(position, 12, size)) {
        const auto length = static_cast<std::int64_t>(*bytes::readBE<4>(file, position));
        const auto end = bytes::checkedAdd(position, 12 + length);
        if (!end || *end > size || startsWith(file, position + 4, size, "IEND")) {
            break;
        }
        // An acTL after the first IDAT does not make the file an animation, so it is ignored.
        if (!seenImageData && startsWith(file, position + 4, size, "acTL")) {
            animated = true;
        } else if (startsWith(file, position + 4, size, "fcTL")) {
            ++frames;
            // A frame control chunk before the image data means that the default image is itself
            // the first frame and must not be counted twice.
            defaultIsFrame = defaultIsFrame || !seenImageData;
        } else if (startsWith(file, position + 4, size, "IDAT")) {
            seenImageData = true;
        }
        position = *end;
    }
    if (!animated) {
        return 1;
    }
    // acTL, fcTL, IDAT, fcTL gives 2 frames and 2 pictures. acTL, IDAT, fcTL, fcTL gives 2 frames
    // plus a separate default image, so 3.
    return std::max<std::int64_t>(1, frames + (defaultIsFrame ? 0 : 1));
}

// Walks the blocks until the trailer and returns true at the first one that counts as metadata;
// blocks after that one are not checked.
bool gifHasExtraMetadata(Span file) {
    const auto size = static_cast<std::int64_t>(file.size());
    const auto fail = [] { throw QuilloryError::imageDecodingFailed({}, "gif block"); };
    if (size < 13 || !(startsWith(file, 0, size, "GIF87a") || startsWith(file, 0, size, "GIF89a"))) {
        fail();
    }
    // The 6 signature bytes and the 7-byte screen descriptor come first; the descriptor's flags
    // are at byte 10.
    std::int64_t position = 13;
    // The top bit tells whether a table follows, the low three bits its size: 7 means 256 colours,
    // so 768 bytes. The position may land past the end, which the next read checks.
    const auto skipColourTable = [&](std::uint8_t packed) {
        if (packed & 0x80) {
            position += 3 * (std::int64_t{1} << ((packed & 0x07) + 1));
        }
    };
    // Each sub-block is a length byte and that many bytes; a zero length ends the chain. Being cut
    // off before that zero is a failure.
    const auto skipSubBlocks = [&] {
        while (true) {
            if (position >= size) {
                fail();
            }
            const std::uint8_t length = file[static_cast<std::size_t>(position)];
            position += 1 + length;
            if (length == 0) {
                return;
            }
        }
    };
    skipColourTable(file[10]);
    while (true) {
        if (position >= size) {
            fail();
        }
        const std::uint8_t introducer = file[static_cast<std::size_t>(position)];
        if (introducer == 0x3B) {
            return false;
        }
        if (introducer == 0x2C) {
            // Asks for 11 bytes: the 10-byte image descriptor and at least the code size byte
            // after it.
            if (!bytes::rangeFits(position, 11, size)) {
                fail();
            }
            const std::uint8_t packed = file[static_cast<std::size_t>(position + 9)];
            position += 10;
            skipColourTable(packed);
            position += 1; // LZW minimum code size
            skipSubBlocks();
            continue;
        }
        if (introducer != 0x21 || position + 1 >= size) {
            fail();
        }
        const std::uint8_t label = file[static_cast<std::size_t>(position + 1)];
        if (label == 0xFE) {
            return true; // comment
        }
        // The leading \x0b in the comparisons is the sub-block length of 11, which covers the
        // application name and its code. XMP is stored under another name and so counts as
        // metadata.
        if (label == 0xFF) {
            // Application block: looping (NETSCAPE2.0, ANIMEXTS1.0) and ICC profiles are not metadata.
            const bool harmless = startsWith(file, position + 2, size, "\x0bNETSCAPE2.0") ||
                                  startsWith(file, position + 2, size,
                                             "\x0b"
                                             "ANIMEXTS1.0") ||
                                  startsWith(file, position + 2, size, "\x0bICCRGBG1012");
            if (!harmless) {
                return true;
            }
        }
        // Extensions store their content as sub-blocks, so graphic control and permitted
        // application blocks are skipped alike, without knowing the label.
        position += 2;
        skipSubBlocks();
    }
}

} // namespace quillory::ContainerScan
