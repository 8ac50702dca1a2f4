// SPDX-License-Identifier: GPL-3.0-or-later
// The byte buffer the image and metadata code hold whole files in, and whole-file reads for the image compressors
// (writes: PrivateFiles::writeNewFile). It sits below Images/ and Metadata/, which both use it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace quillory {

using Bytes = std::vector<std::uint8_t>;

// The bytes of a regular file; absent when it can't be opened or read (gone, refused, not a regular file).
[[nodiscard]] std::optional<Bytes> readFileBytes(const std::filesystem::path& path);

} // namespace quillory
