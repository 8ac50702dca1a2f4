// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a file counts as an image where the island decides by name alone: which outputs a drag or a copy
// offers as picture data, and which files of a drag's pile show a picture. The contents are not looked at.
#pragma once

#include <filesystem>

namespace quillory {

// True when the file name's extension (any letter case) is registered as an image type.
[[nodiscard]] bool isImageFileName(const std::filesystem::path& path);

} // namespace quillory
