// SPDX-License-Identifier: GPL-3.0-or-later
// The metadata facts of an image file, read from its bytes: the keys exiv2 reports, HEIF metadata items read
// with our own box parser, and the container scan's verdict on metadata no key reports. The stripper decides
// on them, and the image codec reads them when it opens a file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillory {

// What the metadata stripper decides on: the keys a property reader reports, in exiv2's naming
// ("Exif.Photo.DateTimeOriginal", "Iptc.Application2.City"), the top-level XMP paths ("dc:creator"), and the
// container scan's verdict on metadata that no key reports (comments, text chunks, application segments).
struct ImageProperties {
    std::vector<std::string> exifKeys;
    std::vector<std::string> iptcKeys;
    std::vector<std::string> xmpPaths;
    std::optional<int> orientation; // the EXIF orientation tag, when present
    bool readable = true;           // false when the property reader failed on this file
    bool extraMetadata = false;     // the container holds metadata outside the keys above
};

// The metadata facts of the given bytes of a file of the given type.
[[nodiscard]] ImageProperties readImageProperties(std::span<const std::uint8_t> file,
                                                  const std::string& typeIdentifier);

// Whether the type identifier names a HEIF-family container ("public.heic", "public.avif", ...), whose
// metadata lives in items rather than in segments or chunks.
[[nodiscard]] bool isHEIFIdentifier(const std::string& typeIdentifier);

} // namespace quillory
