// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file reads for the image workers (writes: PrivateFiles::writeNewFile).
#pragma once

#include "Metadata/MetadataFilters.h"

#include <filesystem>
#include <optional>

namespace quillory {

// The bytes of a regular file; absent when it can't be opened or read (gone, refused, not a regular file).
[[nodiscard]] std::optional<Bytes> readFileBytes(const std::filesystem::path& path);

} // namespace quillory
