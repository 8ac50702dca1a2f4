// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSizing.h"

#include <sys/stat.h>

namespace quillory::FileSizing {

// Asks stat first, so a link gives its target's size; lstat then gives a dangling link its own
// size, not 0.
std::int64_t byteCount(const std::filesystem::path& path) noexcept {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 || ::lstat(path.c_str(), &info) == 0) {
        return static_cast<std::int64_t>(info.st_size);
    }
    return 0;
}

} // namespace quillory::FileSizing
