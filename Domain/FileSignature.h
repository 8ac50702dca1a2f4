// SPDX-License-Identifier: GPL-3.0-or-later
// Names one file-system object independently of its name, so an undo can tell whether the file now under
// the renamed name is still the one we renamed. A rename keeps all three values. Device and inode alone are
// not enough: file systems hand a freed inode number straight to the next new file, so a file written under
// the renamed name after the original was deleted would pass for it. The birth time tells them apart where
// the file system records one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quillory {

struct FileSignature {
    std::int64_t device = 0; // st_dev, kept whole (64-bit on Linux)
    std::uint64_t inode = 0;
    std::optional<std::int64_t> birthNanoseconds; // creation time, when the file system reports one

    // Taken without following a final symbolic link. Absent when the object can't be examined.
    [[nodiscard]] static std::optional<FileSignature> of(const std::filesystem::path& path);

    bool operator==(const FileSignature&) const = default;
};

} // namespace quillory
