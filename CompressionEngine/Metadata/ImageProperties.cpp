// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/ImageProperties.h"

#include "ByteRange.h"
#include "FileBytes.h"
#include "Metadata/ContainerScan.h"
#include "Metadata/Exiv2Runtime.h"
#include "Metadata/HEIFMetadataBlanker.h"
#include "QuilloryError.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace quillory {
namespace {

// The top-level XMP path of an exiv2 key: "Xmp.xmpMM.History[1]/stEvt:action" -> "xmpMM:History".
std::string xmpTopLevelPath(const std::string& key) {
    // The key must have at least four characters, since substr throws std::out_of_range past the
    // end; exiv2's XMP keys begin with "Xmp.". The views point into key, so only the returned
    // strings own their text.
    const std::string_view rest = std::string_view(key).substr(4); // after "Xmp."
    const auto dot = rest.find('.');
    if (dot == std::string_view::npos) {
        return std::string(rest);
    }
    std::string_view property = rest.substr(dot + 1);
    // Cutting at the first "[" or "/" drops array indexes and nested fields. With neither present
    // the whole property stays: "Xmp.dc.creator" becomes "dc:creator".
    property = property.substr(0, property.find_first_of("[/"));
    return std::string(rest.substr(0, dot)) + ":" + std::string(property);
}

void collectExif(const Exiv2::ExifData& exif, ImageProperties& properties) {
    for (const auto& datum : exif) {
        properties.exifKeys.push_back(datum.key());
        // The count check keeps toLong away from an entry without values. The number is stored as
        // found, with no range check, and if the tag occurs twice the last value wins.
        if (datum.key() == "Exif.Image.Orientation" && datum.count() > 0) {
            properties.orientation = static_cast<int>(datum.toLong());
        }
    }
}

void collectXmp(const Exiv2::XmpData& xmp, ImageProperties& properties) {
    for (const auto& datum : xmp) {
        // Different keys can share one top-level path: "Xmp.xmpMM.History[1]/stEvt:action" and
        // "Xmp.xmpMM.History[2]/stEvt:action" both give "xmpMM:History", which is listed once,
        // where it first appeared.
        std::string path = xmpTopLevelPath(datum.key());
        if (std::find(properties.xmpPaths.begin(), properties.xmpPaths.end(), path) ==
            properties.xmpPaths.end()) {
            properties.xmpPaths.push_back(std::move(path));
        }
    }
}

// HEIF metadata items read with our own box parser (exiv2 0.27 misses items that libheif writes): EXIF as a
// TIFF structure after its 4-byte header offset, XMP as a packet. Blank items (all zeros or blanks, or our
// own minimal replacements) add nothing.
void collectHEIFItems(std::span<const std::uint8_t> file, ImageProperties& properties) {
    // metadataItems fails on a malformed extent, so the iterators below are built from offset and
    // length without another bounds check. An item split over extents is joined in order before it
    // is parsed.
    for (const auto& item : HEIFMetadataBlanker::metadataItems(file)) {
        Bytes content;
        for (const auto& extent : item.extents) {
            content.insert(content.end(), file.begin() + extent.offset,
                           file.begin() + extent.offset + extent.length);
        }
        if (item.exif) {
            // An item without bytes is skipped here as well, because all_of is true for an empty
            // range.
            if (std::all_of(content.begin(), content.end(), [](std::uint8_t b) { return b == 0; })) {
                continue;
            }
            // The offset counts from the end of its own four bytes: a value of 6 puts the TIFF
            // structure at 4 + 6 = 10. The start must lie inside content, or the length given to
            // decode (size minus start) would be zero or wrap around.
            const auto headerOffset = bytes::readBE<4>(content, 0);
            const auto start =
                headerOffset ? bytes::checkedAdd(4, static_cast<std::int64_t>(*headerOffset)) : std::nullopt;
            if (!start || *start >= static_cast<std::int64_t>(content.size())) {
                properties.extraMetadata = true;
                continue;
            }
            Exiv2::ExifData exif;
            try {
                Exiv2::ExifParser::decode(exif, content.data() + *start,
                                          static_cast<std::uint32_t>(content.size() - *start));
            } catch (const std::exception&) {
                properties.extraMetadata = true;
                continue;
            }
            if (exif.empty()) {
                // Not a TIFF structure exiv2 understands: unknown bytes count as metadata.
                properties.extraMetadata = true;
            }
            collectExif(exif, properties);
        } else {
            std::string packet(content.begin(), content.end());
            // Only trailing blanks go: in "ab" plus three blanks the last other character is at 1,
            // so everything from 2 is erased. A packet of blanks alone gives npos and is erased
            // from 0.
            const auto last = packet.find_last_not_of(" \t\r\n");
            packet.erase(last == std::string::npos ? 0 : last + 1);
            if (packet.empty()) {
                continue;
            }
            Exiv2::XmpData xmp;
            if (Exiv2::XmpParser::decode(xmp, packet) != 0) {
                properties.extraMetadata = true;
                continue;
            }
            collectXmp(xmp, properties);
        }
    }
}

bool extraMetadataOf(std::span<const std::uint8_t> file, const std::string& typeIdentifier) {
    if (typeIdentifier == "public.jpeg") {
        return ContainerScan::jpegHasExtraMetadata(file);
    }
    if (typeIdentifier == "public.png") {
        return ContainerScan::pngHasExtraMetadata(file);
    }
    if (typeIdentifier == "com.compuserve.gif") {
        return ContainerScan::gifHasExtraMetadata(file);
    }
    return false;
}

} // namespace

bool isHEIFIdentifier(const std::string& id) {
    return id == "public.heic" || id == "public.heif" || id == "public.avif" || id == "public.heics" ||
           id == "public.heifs";
}

ImageProperties readImageProperties(std::span<const std::uint8_t> file, const std::string& typeIdentifier) {
    ImageProperties properties;
    try {
        ensureExiv2Started();
        auto image = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
        if (!image.get()) {
            throw std::runtime_error("exiv2: no image");
        }
        image->readMetadata();
        // For HEIF the EXIF and XMP come from collectHEIFItems alone; taking exiv2's as well could
        // list the same EXIF key twice. IPTC keys are taken for every type.
        if (!isHEIFIdentifier(typeIdentifier)) {
            collectExif(image->exifData(), properties);
            collectXmp(image->xmpData(), properties);
        }
        for (const auto& datum : image->iptcData()) {
            properties.iptcKeys.push_back(datum.key());
        }
    } catch (const std::exception&) {
        properties.readable = isHEIFIdentifier(typeIdentifier); // HEIF items are read below
    }
    if (isHEIFIdentifier(typeIdentifier)) {
        try {
            // Called again because a failure to start in the first block was caught there, and the
            // parsers used by collectHEIFItems need exiv2 running.
            ensureExiv2Started();
            collectHEIFItems(file, properties);
        } catch (const std::exception&) {
            properties.extraMetadata = true;
        }
    }
    try {
        properties.extraMetadata = extraMetadataOf(file, typeIdentifier);
    } catch (const QuilloryError&) {
        properties.extraMetadata = true; // a damaged container can't be shown to be clean
    }
    return properties;
}

} // namespace quillory
