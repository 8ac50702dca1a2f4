// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkerLeftovers.h"

#include "DebugLog.h"
#include "WorkFolder.h"

#include <algorithm>

namespace quillory {

// Clears abandoned work folders out of each distinct output directory and logs the paths removed.
void removeWorkerLeftovers(const std::vector<std::filesystem::path>& outputDirectories) {
    std::vector<std::filesystem::path> unique = outputDirectories;
    // std::unique drops only neighbouring repeats, so sorting comes first: A, B, A becomes A, A, B
    // and then A, B.
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    for (const auto& outputDirectory : unique) {
        for (const auto& removed : WorkFolder::removeAbandoned(outputDirectory)) {
            DebugLog::write("engine worker", "removed what a stopped worker left: " + removed.string());
        }
    }
}

} // namespace quillory
