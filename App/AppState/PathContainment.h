// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a file lies in a folder, for paths in the standardized form staging compares them in
// (standardizedPath: "." and ".." resolved, no trailing separator; links are not resolved).
#pragma once

#include "StagingGarbageCollector.h"

#include <filesystem>

namespace quillory {

// Whether `file` lies somewhere below `folder` (both standardized); a folder is not inside itself.
[[nodiscard]] bool isStrictlyInside(const std::filesystem::path& file, const std::filesystem::path& folder);

} // namespace quillory
