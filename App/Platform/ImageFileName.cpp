// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageFileName.h"

#include "ContentType.h"

#include <string>
#include <string_view>

namespace quillory {

// Looks up the extension without its dot in ContentType; a name with no extension, or just a
// trailing dot, is no image.
bool isImageFileName(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    if (extension.size() < 2) {
        return false;
    }
    const auto type = ContentType::forExtension(std::string_view(extension).substr(1));
    return type && type->isImage();
}

} // namespace quillory
