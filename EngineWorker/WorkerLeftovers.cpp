// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkerLeftovers.h"

#include "DebugLog.h"
#include "WorkFolder.h"

#include <algorithm>

namespace quillory {

// Sorting a copy puts equal paths side by side, which std::unique needs, so each folder is cleared
// once. Paths are compared as written: "/tmp" and "/tmp/" count as two.
void removeWorkerLeftovers(const std::vector<std::filesystem::path>& folders) {
    std::vector<std::filesystem::path> unique = folders;
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    for (const auto& folder : unique) {
        for (const auto& removed : WorkFolder::removeAbandoned(folder)) {
            DebugLog::write("engine worker", "removed what a stopped worker left: " + removed.string());
        }
    }
}

} // namespace quillory
