// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnails for the island's views and the preview window. The picture engine decodes them (never this
// process's GUI thread, and in the end never this process); this loader asks it, caches the answers and
// hands them back on the GUI thread. Results are cached by file (its path, device and inode), modification
// time, size and requested edge, failures included, so a card that is redrawn does not decode again and a
// broken file is not retried until it changes; a picture cached at a larger edge serves a smaller one,
// scaled down. Requests for a picture that is being decoded wait for that decode: a file is decoded once
// per state and edge, however many views ask at once. A request is dropped when its ticket goes away (the
// view that asked is gone): a decode that has not started by then does not run, and one under way stops
// once everyone waiting for it is gone.
#pragma once

#include "EngineProtocols.h"
#include "Executor.h"

#include <QImage>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace quillory {

// Keeps a thumbnail request alive; destroying (or resetting) it drops the request.
class ThumbnailTicket {
public:
    struct Request {
        std::atomic<bool> dropped{false};
        std::stop_source stop;
    };

    ThumbnailTicket() = default;
    explicit ThumbnailTicket(std::shared_ptr<Request> request) : request_(std::move(request)) {}
    ~ThumbnailTicket() { reset(); }
    ThumbnailTicket(ThumbnailTicket&&) noexcept = default;
    ThumbnailTicket& operator=(ThumbnailTicket&& other) noexcept {
        if (this != &other) {
            reset();
            request_ = std::move(other.request_);
        }
        return *this;
    }
    ThumbnailTicket(const ThumbnailTicket&) = delete;
    ThumbnailTicket& operator=(const ThumbnailTicket&) = delete;

    void reset() {
        if (request_) {
            request_->dropped.store(true);
            request_->stop.request_stop();
            request_.reset();
        }
    }

private:
    std::shared_ptr<Request> request_;
};

class ThumbnailLoader {
public:
    using Completion = std::function<void(const std::optional<QImage>&)>;

    static constexpr std::size_t kDefaultCacheBytes = 96 * 1024 * 1024;

    // `main` posts completions to the GUI thread, `files` looks at the files' state (a stat, which may be
    // slow on a network folder); both must outlive the loader's pending work. `pictures` decodes.
    ThumbnailLoader(Executor& main, Executor& files, std::shared_ptr<PictureProviding> pictures,
                    std::size_t cacheBytes = kDefaultCacheBytes);
    ~ThumbnailLoader(); // stops every request in flight; none of their completions runs afterwards
    ThumbnailLoader(const ThumbnailLoader&) = delete;
    ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

    // Asks for a picture of `path` fitting `maxEdge` pixels. `done` runs once on the GUI thread with the
    // picture or none (not decodable: show the type icon), unless the ticket is dropped first.
    [[nodiscard]] ThumbnailTicket load(const std::filesystem::path& path, int maxEdge, Completion done);

    // A cached picture of the file as it is now, at `maxEdge` or the largest cached edge above it, without
    // decoding. Touches the file system for the file's state (a stat).
    [[nodiscard]] std::optional<QImage> cached(const std::filesystem::path& path, int maxEdge) const;

    // A picture from the engine as a QImage, sharing its pixels (no copy).
    [[nodiscard]] static QImage imageOf(RasterPicture picture);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace quillory
