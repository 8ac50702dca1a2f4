// SPDX-License-Identifier: GPL-3.0-or-later
// Removes metadata from an image file while leaving its picture untouched: JPEG by rewriting its segments,
// PNG and WebP by filtering chunks, HEIF/HEIC/AVIF by blanking metadata items in place, TIFF and BMP by a
// lossless re-encode; GIF files are never rewritten. Only the orientation survives, in a minimal form. The
// input file is never modified: all work happens on copies in memory.
#pragma once

#include "FileBytes.h"
#include "Metadata/ImageSourceInfo.h"
#include "StagedOutput.h"

#include <filesystem>
#include <span>
#include <string>

namespace quillory::MetadataStripper {

struct StripResult {
    Bytes bytes;
    bool changed = false;
    // The output still carries metadata that this format's stripper leaves in place (GIF comments): such a
    // file is never labelled already optimal.
    bool metadataRemains = false;
};

// The whitelist decision on the property keys (GPS, IPTC, maker notes, EXIF/TIFF keys outside the short
// technical lists, XMP paths outside theirs when `includeXMP`), plus the container scan's verdict.
[[nodiscard]] bool hasRemovableMetadata(const ImageProperties& properties, bool includeXMP = true);

// Strips the file described by `info`. fileNotReadable(name) when the file can't be read.
[[nodiscard]] StripResult stripMetadata(const std::filesystem::path& url, const ImageSourceInfo& info);

// The JPEG with its metadata segments removed and the orientation written back; encodingFailed with
// "strip: jpeg lossless copy" for a damaged structure and "strip: jpeg metadata survived" when the re-check
// still finds removable metadata.
[[nodiscard]] Bytes stripJPEGMetadata(std::span<const std::uint8_t> file, std::int64_t orientation);

// Re-encodes every page of a TIFF (libtiff; compression kept when none, LZW or PackBits, else LZW) or a BMP
// without loss; only the primary page carries the orientation.
[[nodiscard]] Bytes reencodeLosslessly(std::span<const std::uint8_t> file, const std::string& typeIdentifier,
                                       std::int64_t orientation);

// The strip-only compressor: the stripped file (or a copy of the input marked "alreadyOptimal") inside the work
// folder, named by stagedFileURL with the input's lower-cased extension.
[[nodiscard]] StagedOutput stripMetadataOnly(const std::filesystem::path& url, const ImageSourceInfo& info,
                                             const std::filesystem::path& workFolder);

} // namespace quillory::MetadataStripper
