// SPDX-License-Identifier: GPL-3.0-or-later
#include "PathContainment.h"

#include <string>

namespace quillory {

bool isStrictlyInside(const std::filesystem::path& file, const std::filesystem::path& folder) {
    const std::string& fileText = file.native();
    std::string prefix = folder.native();
    if (prefix.empty()) {
        return false;
    }
    // The separator ends the match at a whole name: "/a/b" becomes "/a/b/", which "/a/bc" doesn't
    // start with. The root "/" already has it.
    if (prefix.back() != '/') {
        prefix.push_back('/');
    }
    return fileText.size() > prefix.size() && fileText.compare(0, prefix.size(), prefix) == 0;
}

} // namespace quillory
