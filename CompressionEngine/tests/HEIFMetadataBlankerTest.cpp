// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/HEIFMetadataBlanker.h"
#include "Metadata/MetadataFilters.h"
#include "QuilloryError.h"

#include <gtest/gtest.h>

#include <string>

using namespace quillory;
namespace blanker = quillory::HEIFMetadataBlanker;

namespace {

// A synthetic HEIF: ftyp, meta (hdlr, pitm, iinf, iref, iloc, idat), mdat. Item extents are given relative to
// the mdat payload (or the idat payload for construction method 1).
struct Item {
    // Written as 16 bits in infe, iloc, pitm and iref alike, so one number ties an item's
    // description, location and references together.
    std::uint16_t id;
    // Must be four characters, since build copies it into infe with no length or padding. It goes
    // out only when infeVersion is 2 or more.
    std::string type; // "Exif", "mime", "hvc1"
    std::string contentType;
    // Each pair is offset then length. An item with several pairs is one run of bytes stored in
    // pieces, in the order listed here rather than by offset.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> extents;
    // 0 locates the extents in the file, 1 in the idat payload; 2 is used only to provoke a
    // refusal.
    int constructionMethod = 0;
    int infeVersion = 2;
};

// Describes one test file. Each optional or empty member leaves its box out, so a test sets only
// what it is about and build supplies the rest.
struct Layout {
    std::vector<Item> items;
    std::optional<std::uint16_t> primary;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> cdsc; // from -> to
    Bytes mdat;
    std::optional<Bytes> idat;
    // Only the declared sizes change with this byte: build writes 4-byte offsets and lengths
    // whatever it says, so a value other than 0x44 makes a file whose iloc table contradicts its
    // header.
    std::uint8_t ilocSizes = 0x44; // offset_size 4, length_size 4
    bool metaSize64 = false;
    // Takes precedence over metaSize64 in build, and also moves meta behind mdat, because a box of
    // size 0 runs to the end of the file and can only come last.
    bool metaSizeZeroAtEnd = false;
};

// Appends the low `width` bytes of v, most significant first, as ISO box fields are stored:
// be(out, 0x1234, 2) appends 0x12, 0x34. Higher bits are dropped without notice, so the width has
// to fit the value.
void be(Bytes& out, std::uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
Bytes str(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
// The size field counts its own 8 header bytes as well as the payload, so a 4-byte payload gives a
// size of 12. The type must be exactly four characters, or all that follows shifts.
Bytes box(const std::string& type, const Bytes& payload) {
    Bytes out;
    be(out, 8 + payload.size(), 4);
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}
// A full box starts its payload with one version byte and three flag bytes, here always zero
// flags. The size that box computes includes these four.
Bytes fullBox(const std::string& type, int version, const Bytes& payload) {
    Bytes p{static_cast<std::uint8_t>(version), 0, 0, 0};
    p.insert(p.end(), payload.begin(), payload.end());
    return box(type, p);
}
void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// mdatBase is the file offset of the first mdat payload byte, added to the relative extents. It
// changes the values in iloc but never their width, so the file has the same length for every
// base; heif depends on that.
Bytes build(const Layout& layout, std::uint32_t mdatBase) {
    Bytes children;
    append(children,
           fullBox("hdlr", 0, Bytes{0, 0, 0, 0, 'p', 'i', 'c', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    if (layout.primary) {
        Bytes p;
        be(p, *layout.primary, 2);
        append(children, fullBox("pitm", 0, p));
    }
    // Version 0 of iinf holds a 16-bit entry count, followed by one infe box per item.
    Bytes entries;
    be(entries, layout.items.size(), 2);
    for (const auto& item : layout.items) {
        Bytes p;
        // From version 2 on, an infe entry carries a four-character item type, and a mime item
        // adds its content type as a zero-terminated string.
        if (item.infeVersion >= 2) {
            be(p, item.id, 2);
            // The protection index; 0 marks the item as unprotected.
            be(p, 0, 2);
            append(p, str(item.type));
            p.push_back(0); // empty item name
            if (item.type == "mime") {
                append(p, str(item.contentType));
                p.push_back(0);
            }
        } else {
            // Versions 0 and 1 have no item type field: the id and protection index are followed
            // by an empty name and the content type. Item::type is therefore lost in these files.
            be(p, item.id, 2);
            be(p, 0, 2);
            p.push_back(0);
            append(p, str(item.contentType));
            p.push_back(0);
        }
        append(entries, fullBox("infe", item.infeVersion, p));
    }
    append(children, fullBox("iinf", 0, entries));
    if (!layout.cdsc.empty()) {
        Bytes refs;
        for (const auto& [from, to] : layout.cdsc) {
            Bytes r;
            be(r, from, 2);
            // The number of targets. Each pair gets a cdsc box of its own with a single target, so
            // an item that describes two others would appear as two boxes.
            be(r, 1, 2);
            be(r, to, 2);
            append(refs, box("cdsc", r));
        }
        append(children, fullBox("iref", 0, refs));
    }
    // The second byte sets the base offset size and the index size to 0, so neither field appears
    // in the entries below. Together with version 1 of the box this fixes the layout: id,
    // construction method, data reference, extent count, extents.
    Bytes iloc{layout.ilocSizes, 0x00};
    be(iloc, layout.items.size(), 2);
    for (const auto& item : layout.items) {
        be(iloc, item.id, 2);
        be(iloc, item.constructionMethod, 2);
        // Data reference index 0 means the data is in this same file.
        be(iloc, 0, 2);
        be(iloc, item.extents.size(), 2);
        for (const auto& [offset, length] : item.extents) {
            // Only file extents below 0x80000000 are moved by the base: with a base of 300, an
            // offset of 10 is stored as 310. Offsets into idat are stored as given, because they
            // count from the idat payload.
            be(iloc, (item.constructionMethod == 0 && offset < 0x80000000u ? mdatBase : 0) + offset,
               4); // huge offsets are absolute
            be(iloc, length, 4);
        }
    }
    append(children, fullBox("iloc", 1, iloc));
    if (layout.idat) {
        append(children, box("idat", *layout.idat));
    }
    // meta is a full box, so four version and flag bytes come before its children. A parser has to
    // skip them before it looks for the first child box.
    Bytes metaPayload{0, 0, 0, 0};
    append(metaPayload, children);
    Bytes file = box("ftyp", str("heic\0\0\0\0mif1heic"));
    file[8 + 4] = 0; // minor version bytes already zero
    if (layout.metaSizeZeroAtEnd) {
        // mdat first, meta last with size 0 (to the end of the file).
        append(file, box("mdat", layout.mdat));
        Bytes meta{0, 0, 0, 0, 'm', 'e', 't', 'a'};
        append(meta, metaPayload);
        append(file, meta);
        return file;
    }
    if (layout.metaSize64) {
        Bytes meta{0, 0, 0, 1, 'm', 'e', 't', 'a'};
        // A 32-bit size of 1 says that the real size follows the type as 64 bits. The header is
        // then 16 bytes long, and the size counts all of them.
        be(meta, 16 + metaPayload.size(), 8);
        append(meta, metaPayload);
        append(file, meta);
    } else {
        append(file, box("meta", metaPayload));
    }
    append(file, box("mdat", layout.mdat));
    return file;
}

// Builds twice: first to learn where the mdat payload lands.
Bytes heif(const Layout& layout) {
    // With mdat ahead of meta, its payload begins after ftyp and its own 8-byte header, whatever
    // meta contains, so a single build is enough.
    if (layout.metaSizeZeroAtEnd) {
        const std::uint32_t base =
            static_cast<std::uint32_t>(box("ftyp", str("heic\0\0\0\0mif1heic")).size() + 8);
        return build(layout, base);
    }
    // mdat is the last box here, so its payload begins at the file length less the payload length.
    // The second build has the same length as the probe, which keeps that position valid.
    const Bytes probe = build(layout, 0);
    return build(layout, static_cast<std::uint32_t>(probe.size() - layout.mdat.size()));
}

// Finds in a finished file the same position that heif used as the base, so the tests can compare
// bytes by their mdat offset.
std::size_t mdatStart(const Layout& layout, const Bytes& file) {
    return layout.metaSizeZeroAtEnd ? box("ftyp", str("heic\0\0\0\0mif1heic")).size() + 8
                                    : file.size() - layout.mdat.size();
}

// Runs the blanker on its own copy and returns the error's detail, or a marker text if nothing was
// thrown. The checks inside the catch apply to every refusal: a decoding error, no bytes changed,
// and no file named. An exception of another type is not caught and fails the test.
std::string failureText(Bytes file) {
    const Bytes before = file;
    try {
        (void)blanker::blankMetadataItems(file, 1);
    } catch (const QuilloryError& error) {
        EXPECT_EQ(error.errorCase(), QuilloryError::Case::imageDecodingFailed);
        EXPECT_EQ(file, before) << "bytes changed on failure";
        EXPECT_EQ(error.text(), "") << "bytes in memory name no file; the stripper names it";
        return error.detail();
    }
    return "(no failure)";
}

// The bytes expected in a blanked EXIF item. The first four stay zero, since an Exif item in HEIF
// begins with a 32-bit offset to its TIFF header, and the orientation block follows. At the limit
// of 30 there is room for 26 bytes of block; anything shorter is all zeros.
Bytes exifReplacement(std::size_t length, int orientation) {
    Bytes r(length, 0);
    if (length >= 30) {
        const Bytes block = orientationEXIF(orientation);
        std::copy(block.begin(), block.end(), r.begin() + 4);
    }
    return r;
}

// The bytes expected in a blanked XMP item: an empty packet of 37 characters padded with spaces,
// which XML permits after the root element. A 50-byte item gets the packet and 13 spaces, a
// 30-byte item only spaces.
Bytes xmpReplacement(std::size_t length) {
    const std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    Bytes r(length, ' ');
    if (length >= packet.size())
        std::copy(packet.begin(), packet.end(), r.begin());
    return r;
}

} // namespace

TEST(HEIFMetadataBlanker, ExifItemsBecomeOrientationBlocksOrZeros) {
    struct Case {
        std::uint32_t length;
        int orientation;
    };
    // The three lengths lie well above the 30-byte limit, below it and exactly on it. Orientation
    // 1 still gets a block, so the normal orientation isn't treated as nothing to write.
    for (const auto& c : {Case{2000, 6}, Case{20, 6}, Case{30, 1}}) {
        Layout layout;
        // The ten extra bytes belong to the hvc1 item and follow directly after the EXIF data, so
        // a write that runs too far would damage them.
        layout.mdat = Bytes(c.length + 10, 0xAB);
        layout.items = {{1, "hvc1", "", {{c.length, 10}}}, {2, "Exif", "", {{0, c.length}}}};
        layout.primary = 1;
        Bytes file = heif(layout);
        const Bytes before = file;
        ASSERT_TRUE(blanker::blankMetadataItems(file, c.orientation)) << c.length;
        ASSERT_EQ(file.size(), before.size());
        const std::size_t start = mdatStart(layout, file);
        EXPECT_EQ(Bytes(file.begin() + start, file.begin() + start + c.length),
                  exifReplacement(c.length, c.orientation));
        // Together with the next check this covers every byte outside the item. Box sizes and iloc
        // offsets stay valid only because the blanker overwrites in place and moves nothing.
        EXPECT_EQ(Bytes(file.begin(), file.begin() + start), Bytes(before.begin(), before.begin() + start));
        EXPECT_EQ(Bytes(file.begin() + start + c.length, file.end()),
                  Bytes(before.begin() + start + c.length, before.end()));
    }
}

TEST(HEIFMetadataBlanker, ExtentsAreFilledInOrder) {
    Layout layout;
    layout.mdat = Bytes(200, 0xAB);
    // The first extent listed lies later in the file. The replacement is one run of 116 bytes: its
    // first 16 go to offset 100, the other 100 to offset 0, which splits the orientation block
    // between them. Filling by file position would swap the parts.
    layout.items = {{2, "Exif", "", {{100, 16}, {0, 100}}}};
    Bytes file = heif(layout);
    ASSERT_TRUE(blanker::blankMetadataItems(file, 3));
    const std::size_t start = mdatStart(layout, file);
    const Bytes replacement = exifReplacement(116, 3);
    EXPECT_EQ(Bytes(file.begin() + start + 100, file.begin() + start + 116),
              Bytes(replacement.begin(), replacement.begin() + 16));
    EXPECT_EQ(Bytes(file.begin() + start, file.begin() + start + 100),
              Bytes(replacement.begin() + 16, replacement.end()));
    EXPECT_EQ(file[start + 116], 0xAB);
}

TEST(HEIFMetadataBlanker, XmpItemsByContentType) {
    struct Case {
        std::string contentType;
        std::uint32_t length;
        bool blanked;
    };
    // The content type is compared without regard to case, and the 30-byte item is too short for
    // the packet, so it becomes spaces. A mime item of another type is left alone and the call
    // returns false.
    for (const auto& c : {Case{"application/rdf+xml", 500, true}, Case{"APPLICATION/RDF+XML", 30, true},
                          Case{"text/plain", 500, false}}) {
        Layout layout;
        layout.mdat = Bytes(c.length, 0xAB);
        layout.items = {{5, "mime", c.contentType, {{0, c.length}}}};
        Bytes file = heif(layout);
        const Bytes before = file;
        EXPECT_EQ(blanker::blankMetadataItems(file, 1), c.blanked) << c.contentType;
        const std::size_t start = mdatStart(layout, file);
        const Bytes expected = c.blanked ? xmpReplacement(c.length) : Bytes(c.length, 0xAB);
        EXPECT_EQ(Bytes(file.begin() + start, file.end()), expected) << c.contentType;
    }
}

TEST(HEIFMetadataBlanker, XmpNarrowedToThePrimaryWhenDescriptionsExist) {
    for (const bool withReferences : {true, false}) {
        Layout layout;
        layout.mdat = Bytes(200, 0xAB);
        layout.primary = 1;
        // Item 10 describes the primary item 1, while item 11 describes item 2. With the
        // references present only item 10 is blanked; without them nothing says which packet
        // belongs to the primary, and both are. Item 12 describes item 2 as well, yet is blanked
        // in both rounds.
        layout.items = {{1, "hvc1", "", {{0, 50}}},
                        {10, "mime", "application/rdf+xml", {{50, 50}}},
                        {11, "mime", "application/rdf+xml", {{100, 50}}},
                        {12, "Exif", "", {{150, 50}}}};
        if (withReferences)
            layout.cdsc = {{10, 1}, {11, 2}, {12, 2}};
        Bytes file = heif(layout);
        ASSERT_TRUE(blanker::blankMetadataItems(file, 1));
        const std::size_t start = mdatStart(layout, file);
        EXPECT_EQ(Bytes(file.begin() + start + 50, file.begin() + start + 100), xmpReplacement(50));
        EXPECT_EQ(Bytes(file.begin() + start + 100, file.begin() + start + 150),
                  withReferences ? Bytes(50, 0xAB) : xmpReplacement(50));
        // EXIF is never narrowed.
        EXPECT_EQ(Bytes(file.begin() + start + 150, file.end()), exifReplacement(50, 1));
    }
}

TEST(HEIFMetadataBlanker, IdatConstruction) {
    Layout layout;
    layout.mdat = Bytes(10, 0xAB);
    layout.idat = Bytes(40, 0xCD);
    // The 1 at the end selects the idat payload, so the extent covers bytes 4 to 33 of its 40. The
    // mdat bytes play no part.
    layout.items = {{3, "Exif", "", {{4, 30}}, 1}};
    Bytes file = heif(layout);
    ASSERT_TRUE(blanker::blankMetadataItems(file, 8));
    // idat payload is the 40 bytes that directly precede the mdat box.
    const std::size_t idatStart = mdatStart(layout, file) - 8 - 40;
    // The bytes in front of the extent keep their fill, which shows that the offset counts from
    // the idat payload and not from the box header.
    EXPECT_EQ(Bytes(file.begin() + idatStart, file.begin() + idatStart + 4), Bytes(4, 0xCD));
    EXPECT_EQ(Bytes(file.begin() + idatStart + 4, file.begin() + idatStart + 34), exifReplacement(30, 8));

    // The item still points into idat, but the box is gone, so there is nothing to resolve its
    // offset against.
    layout.idat.reset();
    EXPECT_EQ(failureText(heif(layout)), "heif idat");
}

TEST(HEIFMetadataBlanker, OldInfeVersionsAreIgnored) {
    Layout layout;
    layout.mdat = Bytes(100, 0xAB);
    // The last two values are construction method 0 and the infe versions 1 and 0. Both items name
    // the same bytes, and neither entry tells the blanker that it holds EXIF.
    layout.items = {{2, "Exif", "", {{0, 100}}, 0, 1}, {3, "Exif", "", {{0, 100}}, 0, 0}};
    Bytes file = heif(layout);
    const Bytes before = file;
    EXPECT_FALSE(blanker::blankMetadataItems(file, 1));
    EXPECT_EQ(file, before);
}

TEST(HEIFMetadataBlanker, SixtyFourBitAndOpenEndedBoxes) {
    for (const int variant : {0, 1}) {
        Layout layout;
        layout.mdat = Bytes(64, 0xAB);
        layout.items = {{2, "Exif", "", {{0, 64}}}};
        // Variant 0 tests the 16-byte header with the 64-bit size; variant 1 tests size 0, with
        // meta behind the data it points to.
        layout.metaSize64 = variant == 0;
        layout.metaSizeZeroAtEnd = variant == 1;
        Bytes file = heif(layout);
        ASSERT_TRUE(blanker::blankMetadataItems(file, 1)) << variant;
        const std::size_t start = mdatStart(layout, file);
        EXPECT_EQ(Bytes(file.begin() + start, file.begin() + start + 64), exifReplacement(64, 1)) << variant;
    }
}

TEST(HEIFMetadataBlanker, HostileStructuresFailCleanly) {
    // A layout that is blanked without error as it stands, so each refusal below comes from the
    // one thing its block changes.
    const auto base = [] {
        Layout layout;
        layout.mdat = Bytes(64, 0xAB);
        layout.items = {{2, "Exif", "", {{0, 64}}}};
        return layout;
    };
    {
        Layout layout = base();
        layout.items[0].extents = {{0, 65}}; // one byte past the end
        EXPECT_EQ(failureText(heif(layout)), "heif extent");
    }
    {
        Layout layout = base();
        // An empty extent is refused rather than skipped.
        layout.items[0].extents = {{0, 0}};
        EXPECT_EQ(failureText(heif(layout)), "heif extent");
    }
    {
        Layout layout = base();
        // Bytes 10 to 29 lie inside the EXIF extent of 0 to 63. Blanking both would let the second
        // replacement overwrite part of the first.
        layout.items.push_back({3, "mime", "application/rdf+xml", {{10, 20}}}); // overlaps the EXIF item
        EXPECT_EQ(failureText(heif(layout)), "heif extent");
    }
    {
        Layout layout = base();
        // 0xFFFFFFF0 + 0x20 is 0x100000010, which wraps to 0x10 in 32 bits and would then look
        // like a range inside the file.
        layout.items[0].extents = {{0xFFFFFFF0u, 0x20}};
        EXPECT_EQ(failureText(heif(layout)), "heif extent");
    }
    {
        Layout layout = base();
        // The entries are still written with 4-byte offsets, so the refusal has to come from the
        // declared size, before any entry is read.
        layout.ilocSizes = 0x34; // offset size 3
        EXPECT_EQ(failureText(heif(layout)), "heif field size");
    }
    {
        Layout layout = base();
        layout.items[0].constructionMethod = 2;
        EXPECT_EQ(failureText(heif(layout)), "heif construction method");
    }
    {
        // A box smaller than its header, a 64-bit size below 16, a box past its parent.
        Bytes file = box("ftyp", str("heic"));
        // A size of 4 is less than the 8-byte header; a parser that stepped by it would land
        // inside the box it had just read.
        append(file, Bytes{0, 0, 0, 4, 'm', 'e', 't', 'a'});
        EXPECT_EQ(failureText(file), "heif box");
        Bytes file64 = box("ftyp", str("heic"));
        // The 64-bit size is 8, less than the 16 bytes that such a header takes.
        append(file64, Bytes{0, 0, 0, 1, 'm', 'e', 't', 'a', 0, 0, 0, 0, 0, 0, 0, 8});
        EXPECT_EQ(failureText(file64), "heif box");
        Bytes huge64 = box("ftyp", str("heic"));
        // Read as a signed 64-bit number this size is -16, so adding it to the start of the box
        // gives an end before the start.
        append(huge64, Bytes{0, 0, 0, 1, 'm', 'e', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0});
        EXPECT_EQ(failureText(huge64), "heif box");
        Bytes past = box("ftyp", str("heic"));
        // The box declares 256 bytes and the file holds 12 of them.
        append(past, Bytes{0, 0, 1, 0, 'm', 'e', 't', 'a', 0, 0, 0, 0});
        EXPECT_EQ(failureText(past), "heif box");
    }
    {
        // iloc payload shorter than 6 bytes.
        Bytes meta{0, 0, 0, 0};
        append(meta, fullBox("iinf", 0, Bytes{0, 0}));
        append(meta, box("iloc", Bytes{1, 0, 0, 0, 0x44}));
        Bytes file = box("ftyp", str("heic"));
        append(file, box("meta", meta));
        // No EXIF or XMP items: nothing is read from iloc.
        EXPECT_EQ(failureText(file), "(no failure)");
        // Calls the parser directly to reach iloc, which blankMetadataItems leaves unread here.
        // boxes[1] is meta, after ftyp, and the 4 skips its version and flags; children[1] is
        // iloc, after iinf. Both indexes rest on the order in which the boxes were appended above.
        const auto locations = [&] {
            Bytes copy = file;
            const auto boxes = blanker::parseBoxes(copy, 0, static_cast<std::int64_t>(copy.size()));
            const auto children = blanker::parseBoxes(copy, boxes[1].payloadStart + 4, boxes[1].end);
            (void)blanker::itemLocations(copy, children[1].payloadStart, children[1].end, std::nullopt);
        };
        try {
            locations();
            ADD_FAILURE() << "short iloc accepted";
        } catch (const QuilloryError& error) {
            EXPECT_EQ(error.detail(), "heif iloc");
        }
    }
}

TEST(HEIFMetadataBlanker, FilesWithoutMetadataAreUntouched) {
    // Covers both ways of finding nothing: no meta box at all, and a meta box that lists only a
    // picture item. Neither counts as an error; the call returns false.
    Bytes noMeta = box("ftyp", str("heic"));
    append(noMeta, box("mdat", Bytes(20, 1)));
    EXPECT_FALSE(blanker::blankMetadataItems(noMeta, 1));
    Layout layout;
    layout.mdat = Bytes(20, 1);
    layout.items = {{1, "hvc1", "", {{0, 20}}}};
    Bytes file = heif(layout);
    EXPECT_FALSE(blanker::blankMetadataItems(file, 1));
}
