// SPDX-License-Identifier: GPL-3.0-or-later
// A hold on staging files that something outside the island still offers, such as the clipboard after a
// copy: the folders holding them stay protected from release and garbage collection for as long as the hold
// lives, so a paste after the card was removed still finds the file.
#pragma once

#include "StagingWorkspace.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace quillory {

// Protects each staging folder that holds one of `files` once, until the returned handle goes (on any
// thread; after the workspace has gone it releases nothing). Files outside the staging root hold nothing;
// null when none of them is inside it.
[[nodiscard]] std::shared_ptr<void> holdStagingFiles(const std::shared_ptr<StagingWorkspace>& staging,
                                                     const std::vector<std::filesystem::path>& files);

} // namespace quillory
