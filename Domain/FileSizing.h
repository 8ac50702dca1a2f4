// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>

namespace quillory::FileSizing {

// The byte size of a file (for a folder: the size of its own entry, not of its contents). Never fails;
// 0 when the size can't be read.
[[nodiscard]] std::int64_t byteCount(const std::filesystem::path& path) noexcept;

} // namespace quillory::FileSizing
