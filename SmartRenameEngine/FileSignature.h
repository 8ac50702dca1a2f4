// SPDX-License-Identifier: GPL-3.0-or-later
// Names one file-system object independently of its name, so an undo can tell whether the file now under
// the renamed name is still the one we renamed. A rename keeps both numbers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quillory {

struct FileSignature {
    std::int64_t device = 0; // st_dev, kept whole (64-bit on Linux)
    std::uint64_t inode = 0;

    // Taken with lstat, so a final symbolic link describes itself. Absent when lstat fails.
    [[nodiscard]] static std::optional<FileSignature> of(const std::filesystem::path& path);

    bool operator==(const FileSignature&) const = default;
};

} // namespace quillory
