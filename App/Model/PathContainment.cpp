// SPDX-License-Identifier: GPL-3.0-or-later
#include "StandardizedPath.h"

#include <system_error>

namespace quillory {

// Turns paths into one comparable form, so that containment becomes a plain prefix test on their
// text. Both arguments of that test must have gone through the first function.
std::filesystem::path standardizedPath(const std::filesystem::path& path) {
    std::filesystem::path absolute = path;
    if (!path.is_absolute()) {
        std::error_code error;
        absolute = std::filesystem::absolute(path, error);
        if (error) {
            absolute = path;
        }
    }
    std::filesystem::path normal = absolute.lexically_normal();
    // Normalizing keeps a trailing separator: "/a/b/" has an empty filename and becomes "/a/b",
    // while the root "/" stays.
    if (!normal.has_filename() && normal != normal.root_path() && normal.has_parent_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

bool isStrictlyInside(const std::filesystem::path& file, const std::filesystem::path& folder) {
    const std::string& fileText = file.native();
    std::string prefix = folder.native();
    if (prefix.empty()) {
        return false;
    }
    // Without the added slash, "/a/bc" would count as inside "/a/b".
    if (prefix.back() != '/') {
        prefix.push_back('/');
    }
    return fileText.size() > prefix.size() && fileText.compare(0, prefix.size(), prefix) == 0;
}

} // namespace quillory
