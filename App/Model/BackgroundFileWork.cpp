// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackgroundFileWork.h"

#include "FileSizing.h"

#include <system_error>

namespace quillory {

// Does the model's file work on the pool: both methods move their arguments into a posted job and
// return before a file is looked at. Inspection hands `done` one entry per file, in input order,
// and calls it inside the job, not on the caller's thread.
void PooledFileWork::inspect(std::vector<std::filesystem::path> files, bool measure,
                             std::function<void(std::vector<Facts>)> done) {
    pool_.post([files = std::move(files), measure, done = std::move(done)] {
        std::vector<Facts> facts;
        facts.reserve(files.size());
        for (const auto& file : files) {
            facts.push_back({mediaKindForFile(file), measure ? FileSizing::byteCount(file) : 0});
        }
        done(std::move(facts));
    });
}

void PooledFileWork::removeFiles(std::vector<std::filesystem::path> files) {
    if (files.empty()) {
        return;
    }
    pool_.post([files = std::move(files)] {
        for (const auto& file : files) {
            std::error_code error;
            const auto status = std::filesystem::symlink_status(file, error);
            // symlink_status looks at a link itself, so removing one leaves its target alone.
            // Folders are passed over, even empty ones that remove() would delete.
            if (!error && (std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status))) {
                std::filesystem::remove(file, error);
            }
        }
    });
}

} // namespace quillory
