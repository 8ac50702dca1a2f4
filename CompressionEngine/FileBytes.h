// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file reads and exclusive writes for the image workers.
#pragma once

#include "Metadata/MetadataFilters.h"

#include <filesystem>
#include <optional>

namespace quillory {

// The bytes of a regular file; absent when it can't be opened or read (gone, refused, not a regular file).
[[nodiscard]] std::optional<Bytes> readFileBytes(const std::filesystem::path& path);

// Writes a new file (created exclusively, mode 0644); false on any failure, leaving no partial file.
[[nodiscard]] bool writeNewFile(const std::filesystem::path& path, std::span<const std::uint8_t> data);

} // namespace quillory
