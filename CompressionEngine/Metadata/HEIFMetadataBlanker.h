// SPDX-License-Identifier: GPL-3.0-or-later
// Removes EXIF and XMP from HEIF, HEIC and AVIF files without moving a byte: every extent of each metadata
// item is overwritten in place (EXIF by an orientation-only block padded with zeros, XMP by an empty packet
// padded with blanks), so the file keeps its length and every offset in it stays valid. All structures are
// read before the first write; a malformed box, field or extent fails with imageDecodingFailed and leaves the
// bytes untouched. Offsets are checked in 64 bits.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace quillory::HEIFMetadataBlanker {

struct Box {
    std::string type;
    std::int64_t payloadStart = 0;
    std::int64_t end = 0;
};

struct Extent {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    bool operator==(const Extent&) const = default;
};

// An EXIF or XMP item that blanking would overwrite (XMP narrowed to the primary item's descriptions when the
// file declares any), with its extents in iloc order.
struct MetadataItem {
    bool exif = false;
    std::vector<Extent> extents;
};

// The items blankMetadataItems would overwrite; the same failures, nothing written.
[[nodiscard]] std::vector<MetadataItem> metadataItems(std::span<const std::uint8_t> file);

// Overwrites the metadata items of `file` in place; true when at least one item was overwritten.
[[nodiscard]] bool blankMetadataItems(std::span<std::uint8_t> file, std::int64_t orientation);

[[nodiscard]] std::vector<Box> parseBoxes(std::span<const std::uint8_t> data, std::int64_t start,
                                          std::int64_t end);
[[nodiscard]] std::optional<std::uint32_t> primaryItemID(std::span<const std::uint8_t> data,
                                                         const std::vector<Box>& metaChildren);
[[nodiscard]] std::map<std::uint32_t, std::set<std::uint32_t>>
contentDescribesReferences(std::span<const std::uint8_t> data, const std::vector<Box>& metaChildren);
[[nodiscard]] std::map<std::uint32_t, std::vector<Extent>>
itemLocations(std::span<const std::uint8_t> data, std::int64_t ilocPayloadStart, std::int64_t ilocEnd,
              std::optional<std::int64_t> idatPayloadStart);

} // namespace quillory::HEIFMetadataBlanker
