// SPDX-License-Identifier: GPL-3.0-or-later
#include "ThumbnailLoader.h"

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
    State(Executor& main, Executor& files, std::shared_ptr<PictureProviding> pictures, std::size_t budget)
        : main(main), files(files), pictures(std::move(pictures)), budget(budget) {}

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

    // Hands the answer to the GUI thread, where it is given to `done` unless the request was dropped or
    // the loader has gone meanwhile.
    void answer(const std::shared_ptr<ThumbnailTicket::Request>& request, Completion done,
                std::optional<QImage> image) {
        main.post([alive = weak, request, done = std::move(done), image = std::move(image)] {
            const auto self = alive.lock();
            if (self && !self->closing.stop_requested() && !request->dropped.load()) {
                done(image);
            }
        });
    }

    struct Entry {
        std::optional<QImage> image;
        std::list<Key>::iterator position;
    };

    Executor& main;
    Executor& files;
    std::shared_ptr<PictureProviding> pictures;
    std::size_t budget;
    std::weak_ptr<State> weak;
    std::mutex mutex;
    std::map<Key, Entry> entries;
    std::list<Key> order; // most recently used first
    std::size_t bytes = 0;
    std::stop_source closing; // the loader is going: every request in flight stops
};

ThumbnailLoader::ThumbnailLoader(Executor& main, Executor& files, std::shared_ptr<PictureProviding> pictures,
                                 std::size_t cacheBytes)
    : state_(std::make_shared<State>(main, files, std::move(pictures), cacheBytes)) {
    state_->weak = state_;
}

ThumbnailLoader::~ThumbnailLoader() {
    state_->closing.request_stop();
}

QImage ThumbnailLoader::imageOf(RasterPicture picture) {
    if (picture.width < 1 || picture.height < 1 ||
        picture.rgba.size() !=
            static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4) {
        return {};
    }
    auto* pixels = new std::vector<std::uint8_t>(std::move(picture.rgba));
    return QImage(
        pixels->data(), picture.width, picture.height, static_cast<qsizetype>(picture.width) * 4,
        QImage::Format_RGBA8888, [](void* owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); },
        pixels);
}

ThumbnailTicket ThumbnailLoader::load(const std::filesystem::path& path, int maxEdge, Completion done) {
    auto request = std::make_shared<ThumbnailTicket::Request>();
    const int edge = std::clamp(maxEdge, 1, PictureProviding::kMaxPictureEdge);
    state_->files.post([state = state_, path, edge, request, done = std::move(done)]() mutable {
        if (state->closing.stop_requested() || request->dropped.load()) {
            return;
        }
        const auto current = fileState(path);
        if (!current) {
            state->answer(request, std::move(done), std::nullopt);
            return;
        }
        const Key key{path.string(), *current, edge};
        if (auto hit = state->find(key)) {
            state->answer(request, std::move(done), std::move(*hit));
            return;
        }
        // The request stops when its ticket goes or when the loader goes; the callback lives as long as
        // the call does.
        auto stopWithLoader = std::make_shared<std::stop_callback<std::function<void()>>>(
            state->closing.get_token(), [request] { request->stop.request_stop(); });
        state->pictures->picture(
            path, edge, request->stop.get_token(),
            [state, path, key, request, stopWithLoader,
             done = std::move(done)](Outcome<RasterPicture> outcome) mutable {
                if (!succeeded(outcome) && std::get<Failure>(outcome).isCancellation()) {
                    return; // dropped or stopped: nobody waits for it, and nothing is learnt about the file
                }
                std::optional<QImage> image;
                // What the file is, is learnt from a picture or from its decoder's refusal; any other
                // failure (the engine itself failing) says nothing about the file and is not kept.
                bool learnt = succeeded(outcome);
                if (succeeded(outcome)) {
                    if (QImage picture = imageOf(std::get<RasterPicture>(std::move(outcome)));
                        !picture.isNull()) {
                        image = std::move(picture);
                    }
                } else if (const Failure& failure = std::get<Failure>(outcome); failure.error) {
                    learnt = failure.error->errorCase() == QuilloryError::Case::imageDecodingFailed;
                }
                // A file that changed while it was decoded is not cached under its old state.
                if (learnt && fileState(path) == key.state) {
                    state->store(key, image);
                }
                state->answer(request, std::move(done), std::move(image));
            });
    });
    return ThumbnailTicket(std::move(request));
}

std::optional<QImage> ThumbnailLoader::cached(const std::filesystem::path& path, int maxEdge) const {
    const auto current = fileState(path);
    if (!current) {
        return std::nullopt;
    }
    std::lock_guard lock(state_->mutex);
    const Key from{path.string(), *current, std::clamp(maxEdge, 1, PictureProviding::kMaxPictureEdge)};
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
