// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkerLeftovers.h"

#include "DebugLog.h"
#include "OutputNaming.h"

#include <algorithm>
#include <string_view>
#include <system_error>

namespace quillory {

void removeWorkerLeftovers(const std::vector<std::filesystem::path>& folders) {
    std::vector<std::filesystem::path> unique = folders;
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    const std::string_view prefix = OutputNaming::kWorkFolderPrefix;
    for (const auto& folder : unique) {
        std::error_code error;
        for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            std::error_code kindError;
            if (name.compare(0, prefix.size(), prefix) != 0 || !entry->is_directory(kindError) ||
                entry->is_symlink(kindError)) {
                continue;
            }
            std::error_code removeError;
            std::filesystem::remove_all(entry->path(), removeError);
            DebugLog::write("engine worker", "removed what a stopped worker left: " + entry->path().string());
        }
    }
}

} // namespace quillory
