// SPDX-License-Identifier: GPL-3.0-or-later
#include "ThumbnailLoader.h"

#include "ThumbnailDecoder.h"

#include <QDebug>

#include <list>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <tuple>

namespace quillory {
namespace {

struct FileState {
    std::int64_t modified = 0; // nanoseconds
    std::int64_t size = 0;
    bool operator==(const FileState&) const = default;
};

std::optional<FileState> fileState(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileState{static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                     static_cast<std::int64_t>(info.st_size)};
}

struct Key {
    std::string path;
    FileState state;
    int edge = 0;
    bool operator<(const Key& other) const {
        return std::tie(path, state.modified, state.size, edge) <
               std::tie(other.path, other.state.modified, other.state.size, other.edge);
    }
};

std::size_t costOf(const std::optional<QImage>& image) {
    return image ? static_cast<std::size_t>(image->sizeInBytes()) + 256 : 256;
}

} // namespace

struct ThumbnailLoader::State {
    State(Executor& main, Decoder decoder, std::size_t budget)
        : main(main), decoder(std::move(decoder)), budget(budget) {}

    std::optional<std::optional<QImage>> find(const Key& key) {
        std::lock_guard lock(mutex);
        const auto it = entries.find(key);
        if (it == entries.end()) {
            return std::nullopt;
        }
        order.splice(order.begin(), order, it->second.position);
        return it->second.image;
    }

    void store(const Key& key, const std::optional<QImage>& image) {
        std::lock_guard lock(mutex);
        if (entries.count(key) != 0) {
            return;
        }
        order.push_front(key);
        entries.emplace(key, Entry{image, order.begin()});
        bytes += costOf(image);
        while (bytes > budget && order.size() > 1) {
            const auto last = entries.find(order.back());
            bytes -= costOf(last->second.image);
            entries.erase(last);
            order.pop_back();
        }
    }

    struct Entry {
        std::optional<QImage> image;
        std::list<Key>::iterator position;
    };

    Executor& main;
    Decoder decoder;
    std::size_t budget;
    std::mutex mutex;
    std::map<Key, Entry> entries;
    std::list<Key> order; // most recently used first
    std::size_t bytes = 0;
    std::atomic<bool> closing{false}; // the loader is going: requests still queued are dropped
};

ThumbnailLoader::ThumbnailLoader(Executor& main, unsigned workers, Decoder decoder, std::size_t cacheBytes)
    : state_(
          std::make_unique<State>(main, decoder ? std::move(decoder) : Decoder(decodeThumbnail), cacheBytes)),
      pool_(std::make_unique<WorkerPool>(std::max(1u, workers))) {}

ThumbnailLoader::~ThumbnailLoader() {
    state_->closing = true;
    pool_.reset(); // joins the workers while the state they use is still here
}

ThumbnailTicket ThumbnailLoader::load(const std::filesystem::path& path, int maxEdge, Completion done) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const int edge = std::clamp(maxEdge, 1, kMaxThumbnailEdge);
    pool_->post([state = state_.get(), path, edge, cancelled, done = std::move(done)]() mutable {
        if (state->closing || cancelled->load()) {
            return;
        }
        std::optional<QImage> image;
        if (const auto current = fileState(path)) {
            const Key key{path.string(), *current, edge};
            if (auto hit = state->find(key)) {
                image = std::move(*hit);
            } else {
                image = state->decoder(path, edge);
                // A file that changed while it was decoded is not cached under its old state.
                if (fileState(path) == current) {
                    state->store(key, image);
                }
            }
        }
        state->main.post([cancelled, done = std::move(done), image = std::move(image)] {
            if (!cancelled->load()) {
                done(image);
            }
        });
    });
    return ThumbnailTicket(std::move(cancelled));
}

std::optional<QImage> ThumbnailLoader::cached(const std::filesystem::path& path, int maxEdge) const {
    const auto current = fileState(path);
    if (!current) {
        return std::nullopt;
    }
    std::lock_guard lock(state_->mutex);
    const Key from{path.string(), *current, std::clamp(maxEdge, 1, kMaxThumbnailEdge)};
    for (auto it = state_->entries.lower_bound(from); it != state_->entries.end(); ++it) {
        if (it->first.path != from.path || !(it->first.state == from.state)) {
            break;
        }
        if (it->second.image) {
            return it->second.image;
        }
    }
    return std::nullopt;
}

} // namespace quillory
