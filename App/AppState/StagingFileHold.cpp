// SPDX-License-Identifier: GPL-3.0-or-later
#include "StagingFileHold.h"

#include "StagingReferences.h"

#include <set>

namespace quillory {

// Maps the given files to the staging folders that hold them, protects those folders and returns
// an opaque handle whose destructor takes the protection back. Collecting the folders in a set
// keeps the calls paired: two files in one folder lead to one protect and, later, one unprotect.
std::shared_ptr<void> holdStagingFiles(const std::shared_ptr<StagingWorkspace>& staging,
                                       const std::vector<std::filesystem::path>& files) {
    if (!staging) {
        return nullptr;
    }
    const StagingReferences references(staging);
    std::set<std::filesystem::path> folders;
    for (const auto& file : files) {
        if (const auto folder = references.folderHolding(file)) {
            folders.insert(*folder);
        }
    }
    if (folders.empty()) {
        return nullptr;
    }
    for (const auto& folder : folders) {
        staging->protect(folder);
    }
    struct Hold {
        // Weak, so that a lingering hold does not keep the workspace alive.
        std::weak_ptr<StagingWorkspace> staging;
        std::set<std::filesystem::path> folders;
        ~Hold() {
            if (const auto workspace = staging.lock()) {
                for (const auto& folder : folders) {
                    workspace->unprotect(folder);
                }
            }
        }
    };
    auto hold = std::make_shared<Hold>();
    hold->staging = staging;
    hold->folders = std::move(folders);
    return hold;
}

} // namespace quillory
