// SPDX-License-Identifier: GPL-3.0-or-later
// The file-system work the app state asks for but must not do on the main thread: classifying dropped files,
// measuring shelf entries and deleting a re-run card's earlier outputs. Completions are called on a pool
// thread; the app state hops back to its own thread itself.
#pragma once

#include "Executor.h"
#include "MediaKind.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace quillory {

class BackgroundFileWork {
public:
    struct Facts {
        MediaKind kind = MediaKind::other;
        std::int64_t bytes = 0; // 0 unless measured, or when the size can't be read
        bool operator==(const Facts&) const = default;
    };

    virtual ~BackgroundFileWork() = default;
    // The media kind of every file (and its size with `measure`), one entry per file, in order. Never fails.
    virtual void inspect(std::vector<std::filesystem::path> files, bool measure,
                         std::function<void(std::vector<Facts>)> done) = 0;
    // Deletes files and links (never a folder). Errors are ignored.
    virtual void removeFiles(std::vector<std::filesystem::path> files) = 0;
};

// Does the work as jobs on an executor (the shared thread pool in the application).
class PooledFileWork final : public BackgroundFileWork {
public:
    explicit PooledFileWork(Executor& pool) : pool_(pool) {}

    void inspect(std::vector<std::filesystem::path> files, bool measure,
                 std::function<void(std::vector<Facts>)> done) override;
    void removeFiles(std::vector<std::filesystem::path> files) override;

private:
    Executor& pool_;
};

} // namespace quillory
