// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSignature.h"

#include <sys/stat.h>

namespace quillory {

// An empty path yields nothing without a system call; otherwise one lstat supplies both numbers,
// which are converted to the fixed-width fields.
std::optional<FileSignature> FileSignature::of(const std::filesystem::path& path) {
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileSignature{static_cast<std::int64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

} // namespace quillory
