// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the staging folders that hold files the island still shows (shelf entries, inputs of shown cards)
// protected from release and garbage collection. Files are counted per folder; the app state holds one
// protection of a folder from its first referenced file until its last one goes. Main thread only.
#pragma once

#include "StagingWorkspace.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>

namespace quillory {

class StagingReferences {
public:
    explicit StagingReferences(std::shared_ptr<StagingWorkspace> staging);

    // Files outside the staging root, or lying directly in it, are ignored.
    void retain(const std::filesystem::path& file);
    void relinquish(const std::filesystem::path& file);

    // The staging folder (a direct child of the root) that holds `file`, if any.
    [[nodiscard]] std::optional<std::filesystem::path> folderHolding(const std::filesystem::path& file) const;

private:
    std::shared_ptr<StagingWorkspace> staging_;
    std::filesystem::path root_;
    std::map<std::filesystem::path, int> counts_;
};

} // namespace quillory
