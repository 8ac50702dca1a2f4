// SPDX-License-Identifier: GPL-3.0-or-later
#include "StagingReferences.h"

#include "PathContainment.h"

namespace quillory {

// Reduces file paths to their top-level staging folder and counts the references to it, calling
// protect when a count goes from 0 to 1 and unprotect when it returns to 0. The workspace must not
// be null, as its root is read here.
StagingReferences::StagingReferences(std::shared_ptr<StagingWorkspace> staging)
    : staging_(std::move(staging)), root_(standardizedPath(staging_->root())) {}

std::optional<std::filesystem::path>
StagingReferences::folderHolding(const std::filesystem::path& file) const {
    const std::filesystem::path standardized = standardizedPath(file);
    if (!isStrictlyInside(standardized, root_)) {
        return std::nullopt;
    }
    const std::filesystem::path relative = standardized.lexically_relative(root_);
    auto component = relative.begin();
    if (component == relative.end() || std::next(component) == relative.end()) {
        return std::nullopt; // the file lies directly in the root: no folder to keep
    }
    // With root /s, both /s/a/x.png and /s/a/b/y.png give /s/a, so they share one count.
    return root_ / *component;
}

void StagingReferences::retain(const std::filesystem::path& file) {
    if (const auto folder = folderHolding(file)) {
        if (++counts_[*folder] == 1) {
            staging_->protect(*folder);
        }
    }
}

void StagingReferences::relinquish(const std::filesystem::path& file) {
    const auto folder = folderHolding(file);
    if (!folder) {
        return;
    }
    // A folder without a count is skipped, so a surplus call can't lift a protection that this
    // object does not hold.
    const auto it = counts_.find(*folder);
    if (it == counts_.end()) {
        return;
    }
    if (--it->second == 0) {
        counts_.erase(it);
        staging_->unprotect(*folder);
    }
}

} // namespace quillory
