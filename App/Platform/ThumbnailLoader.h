// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnails for the island's views and the preview window, decoded on worker threads of the loader's own
// (never the GUI thread) and handed back on the GUI thread. Results are cached by file, modification time,
// size and requested edge, failures included, so a card that is redrawn does not decode again and a broken
// file is not retried until it changes. A request is dropped when its ticket goes away (the view that asked
// is gone), and a decode that has not started by then does not run.
#pragma once

#include "Executor.h"

#include <QImage>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace quillory {

// Keeps a thumbnail request alive; destroying (or resetting) it drops the request.
class ThumbnailTicket {
public:
    ThumbnailTicket() = default;
    explicit ThumbnailTicket(std::shared_ptr<std::atomic<bool>> cancelled)
        : cancelled_(std::move(cancelled)) {}
    ~ThumbnailTicket() { reset(); }
    ThumbnailTicket(ThumbnailTicket&&) noexcept = default;
    ThumbnailTicket& operator=(ThumbnailTicket&& other) noexcept {
        if (this != &other) {
            reset();
            cancelled_ = std::move(other.cancelled_);
        }
        return *this;
    }
    ThumbnailTicket(const ThumbnailTicket&) = delete;
    ThumbnailTicket& operator=(const ThumbnailTicket&) = delete;

    void reset() {
        if (cancelled_) {
            cancelled_->store(true);
            cancelled_.reset();
        }
    }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

class ThumbnailLoader {
public:
    using Completion = std::function<void(const std::optional<QImage>&)>;
    using Decoder = std::function<std::optional<QImage>(const std::filesystem::path&, int maxEdge)>;

    static constexpr unsigned kDefaultWorkers = 2;
    static constexpr std::size_t kDefaultCacheBytes = 96 * 1024 * 1024;

    // `main` posts completions to the GUI thread and must outlive the loader. `decoder` defaults to
    // decodeThumbnail (tests substitute a counting one).
    explicit ThumbnailLoader(Executor& main, unsigned workers = kDefaultWorkers, Decoder decoder = {},
                             std::size_t cacheBytes = kDefaultCacheBytes);
    ~ThumbnailLoader(); // drops waiting requests, then waits for the decodes already running
    ThumbnailLoader(const ThumbnailLoader&) = delete;
    ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

    // Asks for a picture of `path` fitting `maxEdge` pixels. `done` runs once on the GUI thread with the
    // picture or none (not decodable: show the type icon), unless the ticket is dropped first.
    [[nodiscard]] ThumbnailTicket load(const std::filesystem::path& path, int maxEdge, Completion done);

    // A cached picture of the file as it is now, at `maxEdge` or the largest cached edge above it, without
    // decoding. Touches the file system for the file's state (a stat).
    [[nodiscard]] std::optional<QImage> cached(const std::filesystem::path& path, int maxEdge) const;

private:
    struct State;
    std::unique_ptr<State> state_;
    std::unique_ptr<WorkerPool> pool_; // declared last: gone before the state it works on
};

} // namespace quillory
