// SPDX-License-Identifier: GPL-3.0-or-later
#include "PathFacts.h"

#include <sys/stat.h>

namespace quillory {

std::string lastComponent(const std::filesystem::path& path) {
    const std::filesystem::path name = path.filename();
    // For "a/b/" filename() is empty and parent_path() is "a/b", giving "b"; for "/" both names
    // are empty, and so is the result.
    return name.empty() ? path.parent_path().filename().string() : name.string();
}

bool itemExists(const std::filesystem::path& path) noexcept {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool isRegularFile(const std::filesystem::path& path) noexcept {
    struct stat info {};
    // st_mode is read only after stat() succeeded.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace quillory
