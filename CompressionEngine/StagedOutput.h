// SPDX-License-Identifier: GPL-3.0-or-later
// What a family compressor hands back to the compressor, and how its files are named.
// Every family compressor runs inside a hidden work folder that the compressor creates in the output folder for
// one call and removes as a whole afterwards. It writes only there (names from stagedFileURL), never changes its
// input, marks a staged copy of the input with "alreadyOptimal" = "true", reports rising progress (rises under
// 0.01 suppressed), and fails with QuilloryError, CancellationError, or anything else (the compressor turns the
// latter into encodingFailed).
#pragma once

#include "ProcessedArtifact.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quillory {

struct StagedOutput {
    std::filesystem::path fileURL; // the finished file inside the work folder
    std::string fileExtension;     // the extension the placed file receives, without a dot
    ArtifactMetadata metadata;     // entries the family compressor wants on the artifact
};

// A new name in `workFolder`: a fresh upper-case UUID, a dot and the extension. Nothing is created.
[[nodiscard]] std::filesystem::path stagedFileURL(const std::filesystem::path& workFolder,
                                                  const std::string& extension);

// Merge order: a stable natural sort of the last path components, the way a file manager lists names
// (numbers by value, letter case ignored). Equal names keep their given order.
[[nodiscard]] std::vector<std::filesystem::path> sortedByFileName(std::vector<std::filesystem::path> urls);

} // namespace quillory
