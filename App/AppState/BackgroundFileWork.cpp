// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackgroundFileWork.h"

#include "FileSizing.h"

#include <system_error>

namespace quillory {

// Classifies, measures and deletes files as jobs on the pool, so the caller's thread never waits
// for the disk. An inspection makes one entry per file even if classification fails, in which case
// the kinds keep their default.
void PooledFileWork::inspect(std::vector<std::filesystem::path> files, bool measure,
                             std::function<void(std::vector<Facts>)> done) {
    // Classification consumes its own copy; the completion needs the same list to match results by
    // index.
    std::vector<std::filesystem::path> classified = files;
    mediaKindsForFiles(
        std::move(classified), pool_, {},
        [files = std::move(files), measure, done = std::move(done)](Outcome<std::vector<MediaKind>> kinds) {
            // On a pool thread: the sizes are read here too.
            std::vector<Facts> facts(files.size());
            for (std::size_t i = 0; i < files.size(); ++i) {
                if (succeeded(kinds) && i < std::get<0>(kinds).size()) {
                    facts[i].kind = std::get<0>(kinds)[i];
                }
                if (measure) {
                    facts[i].bytes = FileSizing::byteCount(files[i]);
                }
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
            // Looks at the link itself rather than its target, so a link to a folder is deleted as
            // a link while a real folder is skipped.
            const auto status = std::filesystem::symlink_status(file, error);
            if (!error && (std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status))) {
                std::filesystem::remove(file, error);
            }
        }
    });
}

} // namespace quillory
