// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/MetadataFilters.h"

#include "ByteRange.h"
#include "QuilloryError.h"

#include <array>
#include <stdexcept>
#include <string>

namespace quillory {
namespace {

// Rebuilds PNG and WebP files without their metadata by walking the chunk list and copying the
// wanted byte ranges into a new buffer. Both strippers first check the signature, then test that a
// chunk ends inside the file before touching its payload, and hand back a copy of the input if
// nothing had to go. The orientation block comes from one shared builder; PNG wraps it in a
// checksummed chunk, which is what the CRC table serves, while WebP appends it plain and then
// recomputes the sizes and flags around it.
const std::array<std::uint32_t, 256>& crcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            // Eight rounds push one byte value through the reflected polynomial, so crc32 needs a
            // single lookup per byte. For n = 128, seven plain shifts leave 1 and the eighth round
            // gives t[128] = 0xEDB88320.
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// Does no bounds check: the caller must already know that four bytes exist at the offset and pass
// a type of at least four characters. The chunk loops ensure this with rangeFits before they
// compare.
bool typeIs(std::span<const std::uint8_t> file, std::int64_t offset, std::string_view type) {
    for (std::size_t i = 0; i < 4; ++i) {
        if (file[static_cast<std::size_t>(offset) + i] != static_cast<std::uint8_t>(type[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

std::uint32_t crc32(std::span<const std::uint8_t> data) {
    if (data.empty()) {
        return 0;
    }
    const auto& table = crcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t byte : data) {
        // The low byte of the running value picks the entry and the remaining 24 bits move down,
        // the order a reflected CRC requires.
        c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

Bytes pngChunk(std::string_view type, std::span<const std::uint8_t> data) {
    if (type.size() != 4 || data.size() > 0xFFFFFFFFu) {
        throw std::invalid_argument("pngChunk: four-letter type and 32-bit length required");
    }
    Bytes chunk;
    chunk.reserve(12 + data.size());
    bytes::appendBE32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type.begin(), type.end());
    chunk.insert(chunk.end(), data.begin(), data.end());
    // Skipping the first four bytes leaves the length field out of the checksum, as PNG demands.
    // The CRC must be taken before it is appended, or it would cover itself.
    const std::uint32_t crc = crc32(std::span(chunk).subspan(4));
    bytes::appendBE32(chunk, crc);
    return chunk;
}

Bytes orientationEXIF(std::int64_t orientation) {
    // Out-of-range values are clamped, so 0 becomes 1 and 12 becomes 8. The result fits one byte,
    // the low half of a big-endian 16-bit value whose high byte stays 0.
    const auto o = static_cast<std::uint8_t>(orientation < 1 ? 1 : orientation > 8 ? 8 : orientation);
    return Bytes{0x4D, 0x4D, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x01, 0x12, 0x00,
                 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, o,    0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
}

Bytes stripPNGChunks(std::span<const std::uint8_t> file, std::int64_t orientation) {
    static constexpr std::array<std::uint8_t, 8> kSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (file.size() < 9 || !std::equal(kSignature.begin(), kSignature.end(), file.begin())) {
        throw QuilloryError::imageDecodingFailed({}, "png signature");
    }
    const auto size = static_cast<std::int64_t>(file.size());
    Bytes out;
    out.reserve(file.size());
    out.insert(out.end(), file.begin(), file.begin() + 8);
    std::int64_t position = 8;
    bool dropped = false;
    // Twelve bytes are the smallest possible chunk: length, type and CRC with no data. A shorter
    // tail ends the walk without an error.
    while (bytes::rangeFits(position, 12, size)) {
        const auto length = static_cast<std::int64_t>(*bytes::readBE<4>(file, position));
        // The length counts the data alone. An IHDR at 8 with 13 data bytes ends at 8 + 12 + 13 =
        // 33, where the next chunk starts.
        const auto end = bytes::checkedAdd(position, 12 + length);
        if (!end || *end > size) {
            throw QuilloryError::imageDecodingFailed({}, "png chunk");
        }
        const std::int64_t typeAt = position + 4;
        if (typeIs(file, typeAt, "eXIf") || typeIs(file, typeAt, "tEXt") || typeIs(file, typeAt, "zTXt") ||
            typeIs(file, typeAt, "iTXt") || typeIs(file, typeAt, "tIME")) {
            dropped = true;
        } else {
            out.insert(out.end(), file.begin() + position, file.begin() + *end);
            // The new eXIf goes in only after IHDR has been copied, because PNG requires IHDR to
            // be the first chunk.
            if (typeIs(file, typeAt, "IHDR") && orientation != 1) {
                const Bytes chunk = pngChunk("eXIf", orientationEXIF(orientation));
                out.insert(out.end(), chunk.begin(), chunk.end());
            }
            if (typeIs(file, typeAt, "IEND")) {
                break;
            }
        }
        position = *end;
    }
    // An eXIf chunk added above does not count as a change: without a dropped chunk the rebuilt
    // buffer is discarded.
    if (!dropped) {
        return Bytes(file.begin(), file.end());
    }
    return out;
}

Bytes stripWebPChunks(std::span<const std::uint8_t> file, std::int64_t orientation) {
    if (file.size() < 12 || !typeIs(file, 0, "RIFF") || !typeIs(file, 8, "WEBP")) {
        throw QuilloryError::imageDecodingFailed({}, "webp header");
    }
    struct Chunk {
        std::int64_t codeAt;
        std::int64_t payloadAt;
        std::int64_t payloadSize;
        bool synthetic = false;
    };
    const auto size = static_cast<std::int64_t>(file.size());
    std::vector<Chunk> chunks;
    bool hasMetadata = false;
    std::int64_t position = 12;
    while (bytes::rangeFits(position, 8, size)) {
        const auto payloadSize = static_cast<std::int64_t>(*bytes::readLE<4>(file, position + 4));
        const auto payloadEnd = bytes::checkedAdd(position + 8, payloadSize);
        if (!payloadEnd || *payloadEnd > size) {
            throw QuilloryError::imageDecodingFailed({}, "webp chunk");
        }
        chunks.push_back(Chunk{position, position + 8, payloadSize});
        hasMetadata = hasMetadata || typeIs(file, position, "EXIF") || typeIs(file, position, "XMP ");
        // RIFF pads odd payloads to an even length without counting the pad byte: a 5-byte payload
        // advances the position by 6.
        position = *payloadEnd + (payloadSize % 2);
    }
    if (!hasMetadata) {
        return Bytes(file.begin(), file.end());
    }
    std::erase_if(chunks, [&](const Chunk& c) {
        return typeIs(file, c.codeAt, "EXIF") || typeIs(file, c.codeAt, "XMP ");
    });
    std::int64_t vp8xFlagsAt = -1;
    for (const auto& chunk : chunks) {
        if (typeIs(file, chunk.codeAt, "VP8X")) {
            // An empty VP8X payload has no flags byte to edit, so the offset stays -1 and no EXIF
            // chunk is appended either.
            if (chunk.payloadSize > 0) {
                vp8xFlagsAt = chunk.payloadAt;
            }
            break;
        }
    }
    const Bytes exif = orientationEXIF(orientation);
    const bool appendExif = vp8xFlagsAt >= 0 && orientation != 1;
    Bytes body{'W', 'E', 'B', 'P'};
    body.reserve(file.size() + exif.size() + 8);
    for (const auto& chunk : chunks) {
        body.insert(body.end(), file.begin() + chunk.codeAt, file.begin() + chunk.codeAt + 4);
        bytes::appendLE32(body, static_cast<std::uint32_t>(chunk.payloadSize));
        const std::size_t payloadStart = body.size();
        body.insert(body.end(), file.begin() + chunk.payloadAt,
                    file.begin() + chunk.payloadAt + chunk.payloadSize);
        if (chunk.payloadAt == vp8xFlagsAt) {
            // Clears the EXIF (0x08) and XMP (0x04) bits, since those chunks are gone, and keeps
            // the rest. A flags byte of 0x2C becomes 0x20, or 0x28 when the orientation is written
            // back.
            body[payloadStart] &= static_cast<std::uint8_t>(~0x0Cu);
            if (appendExif) {
                body[payloadStart] |= 0x08;
            }
        }
        if (chunk.payloadSize % 2 != 0) {
            body.push_back(0);
        }
    }
    if (appendExif) {
        body.insert(body.end(), {'E', 'X', 'I', 'F'});
        bytes::appendLE32(body, static_cast<std::uint32_t>(exif.size()));
        body.insert(body.end(), exif.begin(), exif.end());
    }
    // The RIFF size field has 32 bits. It counts "WEBP" and the chunks but not the eight bytes of
    // "RIFF" and the size itself.
    if (body.size() > 0xFFFFFFFFu) {
        throw QuilloryError::imageDecodingFailed({}, "webp chunk");
    }
    Bytes out{'R', 'I', 'F', 'F'};
    out.reserve(body.size() + 8);
    bytes::appendLE32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace quillory
