// SPDX-License-Identifier: GPL-3.0-or-later
// File locations compared the way the island compares them: absolute, with "." and ".." steps and trailing
// separators removed, without touching the file system (links are not resolved).
#pragma once

#include <filesystem>

namespace quillory {

[[nodiscard]] std::filesystem::path standardizedPath(const std::filesystem::path& path);

// Whether `file` lies somewhere below `folder` (both standardized); a folder is not inside itself.
[[nodiscard]] bool isStrictlyInside(const std::filesystem::path& file, const std::filesystem::path& folder);

} // namespace quillory
