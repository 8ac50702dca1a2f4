// SPDX-License-Identifier: GPL-3.0-or-later
// What opening an image file found out about it: its type, size, frames, orientation and metadata. The image
// codec fills it in; the compressor and the metadata stripper both decide on it, so it sits below both.
#pragma once

#include "ContentType.h"
#include "Metadata/ImageProperties.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quillory {

struct ImageSourceInfo {
    std::filesystem::path url;
    std::optional<ContentType> type; // absent when the identifier has no content type
    std::string typeIdentifier;      // e.g. "public.jpeg", "org.webmproject.webp"
    std::int64_t frameCount = 1;
    std::int64_t primaryIndex = 0;
    ImageProperties properties;
    std::int64_t orientation = 1; // EXIF orientation 1...8 of the primary image
    std::int64_t width = 0;
    std::int64_t height = 0;
};

} // namespace quillory
