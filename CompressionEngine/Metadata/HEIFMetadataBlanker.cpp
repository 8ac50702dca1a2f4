// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/HEIFMetadataBlanker.h"

#include "ByteRange.h"
#include "Metadata/MetadataFilters.h"
#include "QuilloryError.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace quillory::HEIFMetadataBlanker {
namespace {

using Span = std::span<const std::uint8_t>;

[[noreturn]] void fail(const char* text) {
    throw QuilloryError::imageDecodingFailed({}, text);
}

// A big-endian field of `width` bytes at `offset` that must end within `limit`.
std::uint64_t field(Span data, std::int64_t offset, int width, std::int64_t limit,
                    const char* error = "heif field") {
    // `limit` is normally the end of the enclosing box, so a field cannot be read from the
    // neighbouring box even where the file goes on.
    if (!bytes::rangeFits(offset, width, limit)) {
        fail(error);
    }
    std::optional<std::uint64_t> value;
    switch (width) {
    case 1:
        value = bytes::readBE<1>(data, offset);
        break;
    case 2:
        value = bytes::readBE<2>(data, offset);
        break;
    case 4:
        value = bytes::readBE<4>(data, offset);
        break;
    case 8:
        value = bytes::readBE<8>(data, offset);
        break;
    default:
        fail("heif field size");
    }
    if (!value) {
        fail(error);
    }
    return *value;
}

// If a type occurs twice, the first box wins. The pointer leads into `boxes` and is valid only
// while that vector lives unchanged; null means the type is absent.
const Box* firstOf(const std::vector<Box>& boxes, std::string_view type) {
    for (const auto& box : boxes) {
        if (box.type == type) {
            return &box;
        }
    }
    return nullptr;
}

// A value of an iloc field of `size` bytes (0 gives 0); sizes other than 0, 4, 8 are refused.
std::uint64_t sizedField(Span data, std::int64_t& position, int size, std::int64_t limit) {
    // A width of 0 means the field takes up no bytes, so `position` must not move.
    if (size == 0) {
        return 0;
    }
    if (size != 4 && size != 8) {
        fail("heif field size");
    }
    const std::uint64_t value = field(data, position, size, limit);
    position += size;
    return value;
}

// Treats the extents as one continuous run: with lengths 10 and 25, replacement bytes 0 to 9 go
// into the first and 10 to 34 into the second. `replacement` must be at least as long as all
// extents together, and the extents must already be checked against the file.
void writeAcross(std::span<std::uint8_t> file, const std::vector<Extent>& extents, const Bytes& replacement) {
    std::size_t next = 0;
    for (const auto& extent : extents) {
        for (std::int64_t i = 0; i < extent.length; ++i) {
            file[static_cast<std::size_t>(extent.offset + i)] = replacement[next++];
        }
    }
}

} // namespace

// Lists the boxes of one level between `start` and `end` without descending into them. No box may
// reach past `end`, so children found inside a parent stay within it. Each box is at least 8 bytes
// long, so the walk moves on every time.
std::vector<Box> parseBoxes(Span data, std::int64_t start, std::int64_t end) {
    std::vector<Box> boxes;
    const auto dataSize = static_cast<std::int64_t>(data.size());
    if (start < 0 || end > dataSize || start > end) {
        fail("heif box");
    }
    // Too short for a box header, so an empty container gives an empty list and not an error.
    if (end - start < 8) {
        return boxes;
    }
    std::int64_t position = start;
    while (true) {
        // At least 8 bytes are left here, through the check above or the one at the end of the
        // loop, so this read has a value.
        const std::uint64_t size32 = *bytes::readBE<4>(data, position);
        std::string type(reinterpret_cast<const char*>(data.data()) + position + 4, 4);
        std::int64_t header = 8;
        std::int64_t boxEnd = 0;
        // Size 0 means that the box runs to the end of its container, which makes it the last one.
        if (size32 == 0) {
            boxEnd = end;
        } else if (size32 == 1) {
            if (end - position < 16) {
                fail("heif box");
            }
            const std::uint64_t size64 = *bytes::readBE<8>(data, position + 8);
            // The 64-bit size includes its 16-byte header, so less is impossible. Values from 2^63
            // up would turn negative in the signed conversion below.
            if (size64 < 16 || size64 >= (std::uint64_t{1} << 63)) {
                fail("heif box");
            }
            header = 16;
            const auto sum = bytes::checkedAdd(position, static_cast<std::int64_t>(size64));
            if (!sum) {
                fail("heif box");
            }
            boxEnd = *sum;
        } else {
            if (size32 < 8) {
                fail("heif box");
            }
            // Cannot overflow, as a position within the file plus a 32-bit size is far below the
            // 64-bit limit.
            boxEnd = position + static_cast<std::int64_t>(size32);
        }
        if (boxEnd > end) {
            fail("heif box");
        }
        boxes.push_back(Box{std::move(type), position + header, boxEnd});
        // A remainder of fewer than 8 bytes cannot hold another box and is ignored as padding.
        if (end - boxEnd < 8) {
            break;
        }
        position = boxEnd;
    }
    return boxes;
}

// No pitm box gives no value, and `metadataItems` then keeps XMP items without asking which
// picture they describe.
std::optional<std::uint32_t> primaryItemID(Span data, const std::vector<Box>& metaChildren) {
    const Box* pitm = firstOf(metaChildren, "pitm");
    if (!pitm) {
        return std::nullopt;
    }
    const auto version = field(data, pitm->payloadStart, 1, pitm->end);
    // The ID follows one version byte and three flag bytes; it is 16 bits wide in version 0 and 32
    // bits in later ones.
    return static_cast<std::uint32_t>(field(data, pitm->payloadStart + 4, version == 0 ? 2 : 4, pitm->end));
}

// Maps each describing item to the items it describes, taken from the "cdsc" entries. An empty map
// means that the file states no such relation.
std::map<std::uint32_t, std::set<std::uint32_t>>
contentDescribesReferences(Span data, const std::vector<Box>& metaChildren) {
    std::map<std::uint32_t, std::set<std::uint32_t>> references;
    const Box* iref = firstOf(metaChildren, "iref");
    if (!iref) {
        return references;
    }
    const auto version = field(data, iref->payloadStart, 1, iref->end);
    const int idWidth = version == 0 ? 2 : 4;
    if (iref->payloadStart + 4 > iref->end) {
        fail("heif field");
    }
    for (const Box& reference : parseBoxes(data, iref->payloadStart + 4, iref->end)) {
        if (reference.type != "cdsc") {
            continue;
        }
        std::int64_t position = reference.payloadStart;
        const auto from = static_cast<std::uint32_t>(field(data, position, idWidth, reference.end));
        position += idWidth;
        const auto count = field(data, position, 2, reference.end);
        position += 2;
        // The count comes from the file, but each round reads inside the reference box, so one
        // that is too large fails at the box end.
        for (std::uint64_t i = 0; i < count; ++i) {
            // Several entries for the same item are merged, and repeated targets collapse in the
            // set.
            references[from].insert(
                static_cast<std::uint32_t>(field(data, position, idWidth, reference.end)));
            position += idWidth;
        }
    }
    return references;
}

// Turns the iloc table into absolute byte ranges of the file, each one checked to lie inside it.
// Later code writes to these ranges without another check.
std::map<std::uint32_t, std::vector<Extent>> itemLocations(Span data, std::int64_t ilocPayloadStart,
                                                           std::int64_t ilocEnd,
                                                           std::optional<std::int64_t> idatPayloadStart) {
    if (!bytes::rangeFits(ilocPayloadStart, 6, ilocEnd)) {
        fail("heif iloc");
    }
    const auto fileLength = static_cast<std::int64_t>(data.size());
    const auto version = field(data, ilocPayloadStart, 1, ilocEnd);
    const auto sizes = field(data, ilocPayloadStart + 4, 1, ilocEnd);
    const auto sizes2 = field(data, ilocPayloadStart + 5, 1, ilocEnd);
    // Each half byte gives the width of a later field. A value of 0x44 means 4-byte offsets and
    // 4-byte lengths.
    const int offsetSize = static_cast<int>(sizes >> 4);
    const int lengthSize = static_cast<int>(sizes & 0x0F);
    const int baseOffsetSize = static_cast<int>(sizes2 >> 4);
    // The low half byte is an index width only in versions 1 and 2; elsewhere it is reserved and
    // must not shift the reading position.
    const int indexSize = (version == 1 || version == 2) ? static_cast<int>(sizes2 & 0x0F) : 0;
    std::int64_t position = ilocPayloadStart + 6;
    std::uint64_t itemCount = 0;
    int idWidth = 2;
    if (version < 2) {
        itemCount = field(data, position, 2, ilocEnd);
        position += 2;
    } else {
        itemCount = field(data, position, 4, ilocEnd);
        position += 4;
        idWidth = 4;
    }
    std::map<std::uint32_t, std::vector<Extent>> locations;
    // The count may claim up to 2^32 - 1 items, but each item reads bytes before `ilocEnd`, so an
    // inflated count fails there.
    for (std::uint64_t item = 0; item < itemCount; ++item) {
        const auto itemID = static_cast<std::uint32_t>(field(data, position, idWidth, ilocEnd));
        position += idWidth;
        std::uint64_t constructionMethod = 0;
        if (version == 1 || version == 2) {
            // The construction method is the low four bits of a 16-bit field; the rest is
            // reserved.
            constructionMethod = field(data, position, 2, ilocEnd) & 0x0F;
            position += 2;
        }
        field(data, position, 2, ilocEnd); // data_reference_index
        position += 2;
        const std::uint64_t baseOffset = sizedField(data, position, baseOffsetSize, ilocEnd);
        const auto extentCount = field(data, position, 2, ilocEnd);
        position += 2;
        std::vector<Extent> extents;
        for (std::uint64_t e = 0; e < extentCount; ++e) {
            if (indexSize != 0 && indexSize != 4 && indexSize != 8) {
                fail("heif field size");
            }
            // The extent index is read only to move past it.
            sizedField(data, position, indexSize, ilocEnd);
            const std::uint64_t extentOffset = sizedField(data, position, offsetSize, ilocEnd);
            const std::uint64_t extentLength = sizedField(data, position, lengthSize, ilocEnd);
            std::int64_t base = 0;
            // Method 0 counts offsets from the start of the file, method 1 from the idat payload.
            // Method 2, which points into another item, is refused.
            if (constructionMethod == 1) {
                if (!idatPayloadStart) {
                    fail("heif idat");
                }
                base = *idatPayloadStart;
            } else if (constructionMethod != 0) {
                fail("heif construction method");
            }
            constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
            // The bound of 2^63 keeps the signed conversions below from turning negative. A zero
            // length, also the result of a length width of 0, gives no definite range to overwrite
            // and is refused.
            if (baseOffset >= kLimit || extentOffset >= kLimit || extentLength >= kLimit ||
                extentLength == 0) {
                fail("heif extent");
            }
            // With an idat payload at 500, a base offset of 0 and an extent offset of 20, the
            // extent starts at 520. Both additions are checked, as the values come straight from
            // the file.
            auto offset = bytes::checkedAdd(base, static_cast<std::int64_t>(baseOffset));
            if (offset) {
                offset = bytes::checkedAdd(*offset, static_cast<std::int64_t>(extentOffset));
            }
            const auto length = static_cast<std::int64_t>(extentLength);
            if (!offset || !bytes::rangeFits(*offset, length, fileLength)) {
                fail("heif extent");
            }
            extents.push_back(Extent{*offset, length});
        }
        locations[itemID] = std::move(extents);
    }
    return locations;
}

// Finds the Exif and XMP items in the item list, narrows the XMP ones to the primary picture where
// the file allows it, and then looks up their bytes through `itemLocations`. A file without a meta
// box, item list or location table has no items and is not an error.
std::vector<MetadataItem> metadataItems(Span data) {
    const auto topLevel = parseBoxes(data, 0, static_cast<std::int64_t>(data.size()));
    const Box* meta = firstOf(topLevel, "meta");
    if (!meta) {
        return {};
    }
    if (meta->payloadStart + 4 > meta->end) {
        fail("heif box");
    }
    // meta begins with four version and flag bytes, and its child boxes follow after them.
    const auto children = parseBoxes(data, meta->payloadStart + 4, meta->end);
    const Box* iinf = firstOf(children, "iinf");
    const Box* iloc = firstOf(children, "iloc");
    if (!iinf || !iloc) {
        return {};
    }
    const Box* idat = firstOf(children, "idat");
    const auto iinfVersion = field(data, iinf->payloadStart, 1, iinf->end);
    // The entry count is skipped without being read; the boxes actually present decide how many
    // entries there are.
    const std::int64_t itemsStart = iinf->payloadStart + 4 + (iinfVersion == 0 ? 2 : 4);
    if (itemsStart > iinf->end) {
        fail("heif field");
    }
    std::set<std::uint32_t> exifItems;
    std::set<std::uint32_t> xmpItems;
    for (const Box& infe : parseBoxes(data, itemsStart, iinf->end)) {
        if (infe.type != "infe") {
            continue;
        }
        const auto version = field(data, infe.payloadStart, 1, infe.end);
        // Entries before version 2 have no four-letter item type to compare.
        if (version < 2) {
            continue;
        }
        const int idWidth = version == 2 ? 2 : 4;
        const auto itemID = static_cast<std::uint32_t>(field(data, infe.payloadStart + 4, idWidth, infe.end));
        // Behind the version and flags come the ID and a two-byte protection index. The type is
        // therefore at payload + 8 in version 2 and at payload + 10 in version 3.
        const std::int64_t typeAt = infe.payloadStart + 4 + idWidth + 2;
        if (!bytes::rangeFits(typeAt, 4, infe.end)) {
            fail("heif infe");
        }
        const std::string_view itemType(reinterpret_cast<const char*>(data.data()) + typeAt, 4);
        if (itemType == "Exif") {
            exifItems.insert(itemID);
        } else if (itemType == "mime") {
            // A "mime" entry continues with the item name and then the content type, both ended by
            // a zero byte. Both loops also stop at the box end, in case a terminator is absent.
            std::int64_t position = typeAt + 4;
            while (position < infe.end && data[static_cast<std::size_t>(position)] != 0) {
                ++position;
            }
            if (position < infe.end) {
                ++position; // the name's terminator
            }
            std::string contentType;
            while (position < infe.end && data[static_cast<std::size_t>(position)] != 0) {
                contentType.push_back(
                    static_cast<char>(std::tolower(data[static_cast<std::size_t>(position)])));
                ++position;
            }
            // The text was lowered above, so "application/RDF+XML" matches as well.
            if (contentType.find("rdf+xml") != std::string::npos) {
                xmpItems.insert(itemID);
            }
        }
    }
    // Returns before the location table is read, so an unusual iloc does not fail a picture that
    // has no metadata items.
    if (exifItems.empty() && xmpItems.empty()) {
        return {};
    }
    if (const auto primary = primaryItemID(data, children)) {
        const auto references = contentDescribesReferences(data, children);
        // The filter applies only if the file has such references at all; otherwise all XMP items
        // stay. With primary item 1, an XMP item describing 1 stays and one describing only 2 is
        // removed. Exif items are not filtered.
        if (!references.empty()) {
            std::erase_if(xmpItems, [&](std::uint32_t item) {
                const auto found = references.find(item);
                return found == references.end() || !found->second.contains(*primary);
            });
        }
    }
    const auto locations =
        itemLocations(data, iloc->payloadStart, iloc->end,
                      idat ? std::optional<std::int64_t>(idat->payloadStart) : std::nullopt);

    std::vector<MetadataItem> items;
    // Exif items come first, then XMP, each in ascending ID order. The address of the set tells
    // below which kind an item is.
    for (const auto* set : {&exifItems, &xmpItems}) {
        for (std::uint32_t item : *set) {
            const auto found = locations.find(item);
            if (found != locations.end()) {
                items.push_back(MetadataItem{set == &exifItems, found->second});
            }
        }
    }
    return items;
}

// Overwrites the metadata in place and never changes the file length, so offsets stored elsewhere
// in the file stay right. It works in two passes: all replacements are built and all extents
// checked first, then everything is written. An exception therefore leaves the bytes untouched.
// Returns whether there were items.
bool blankMetadataItems(std::span<std::uint8_t> file, std::int64_t orientation) {
    const std::vector<MetadataItem> items = metadataItems(Span(file.data(), file.size()));
    // Every write target is known and checked; overlapping extents of different items would make the result
    // depend on the order, so they are refused before anything is written.
    std::vector<Extent> all;
    // Runs parallel to `items`: the replacement at an index belongs to the item at that index.
    std::vector<Bytes> replacements;
    for (const auto& item : items) {
        std::int64_t total = 0;
        for (const auto& extent : item.extents) {
            const auto sum = bytes::checkedAdd(total, extent.length);
            if (!sum) {
                fail("heif extent");
            }
            total = *sum;
            all.push_back(extent);
        }
        // Exif is filled with zeros, XMP with spaces, which are harmless white space around an XML
        // packet.
        Bytes replacement(static_cast<std::size_t>(total), item.exif ? 0x00 : 0x20);
        // 30 is the 4-byte offset field plus the 26-byte orientation block. That field stays zero,
        // which says that the TIFF data follows at once. A smaller item is only zeroed and carries
        // no orientation.
        if (item.exif && total >= 30) {
            const Bytes block = orientationEXIF(orientation);
            std::copy(block.begin(), block.end(), replacement.begin() + 4);
        } else if (!item.exif && total >= 37) {
            static constexpr std::string_view kEmptyPacket = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
            std::copy(kEmptyPacket.begin(), kEmptyPacket.end(), replacement.begin());
        }
        replacements.push_back(std::move(replacement));
    }
    // In offset order, an overlap between any two extents shows up between neighbours, so one pass
    // is enough.
    std::sort(all.begin(), all.end(), [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
    for (std::size_t i = 1; i < all.size(); ++i) {
        // An extent at 100 with length 50 may be followed by one at 150 but not at 149. Two
        // identical extents are let through, as when items share the same bytes.
        if (all[i].offset < all[i - 1].offset + all[i - 1].length && !(all[i] == all[i - 1])) {
            fail("heif extent");
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        writeAcross(file, items[i].extents, replacements[i]);
    }
    return !items.empty();
}

} // namespace quillory::HEIFMetadataBlanker
