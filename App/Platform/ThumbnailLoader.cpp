// SPDX-License-Identifier: GPL-3.0-or-later
#include "ThumbnailLoader.h"

#include <compare>
#include <list>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <tuple>

namespace quillory {
namespace {

// The file a picture is of, as it is: which file (device and inode: a file replaced under the same name
// is another file), its modification time and its size.
struct FileState {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modified = 0; // nanoseconds
    std::int64_t size = 0;
    bool operator==(const FileState&) const = default;
    auto operator<=>(const FileState&) const = default;
};

std::optional<FileState> fileState(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileState{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                     static_cast<std::int64_t>(info.st_size)};
}

struct Key {
    std::string path;
    FileState state;
    int edge = 0;
    auto operator<=>(const Key&) const = default;
    bool operator==(const Key&) const = default;
};

std::size_t costOf(const std::optional<QImage>& image) {
    return image ? static_cast<std::size_t>(image->sizeInBytes()) + 256 : 256;
}

// `picture` made to fit `edge` pixels (it is larger).
QImage fittedTo(const QImage& picture, int edge) {
    return picture.scaled(QSize(edge, edge), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

struct ThumbnailLoader::State {
    State(Executor& main, Executor& files, std::shared_ptr<PictureProviding> pictures, std::size_t budget)
        : main(main), files(files), pictures(std::move(pictures)), budget(budget) {}

    // A decode under way, and the requests waiting for it. It is stopped once every one of them is dropped.
    struct Pending {
        struct Waiter {
            std::shared_ptr<ThumbnailTicket::Request> request;
            Completion done;
        };
        std::stop_source stop;
        std::vector<Waiter> waiters;
        int live = 0; // waiters not dropped
        std::vector<std::unique_ptr<std::stop_callback<std::function<void()>>>> onDrop;
    };

    // The cached answer for `key`, or one made from a larger picture of the same file as it is now.
    std::optional<std::optional<QImage>> find(const Key& key) {
        std::optional<QImage> larger;
        {
            std::lock_guard lock(mutex);
            if (const auto it = entries.find(key); it != entries.end()) {
                order.splice(order.begin(), order, it->second.position);
                return it->second.image;
            }
            for (auto it = entries.lower_bound(key); it != entries.end(); ++it) {
                if (it->first.path != key.path || it->first.state != key.state) {
                    break;
                }
                if (it->second.image) {
                    order.splice(order.begin(), order, it->second.position);
                    larger = it->second.image;
                    break;
                }
            }
        }
        if (larger) {
            return std::optional<QImage>(fittedTo(*larger, key.edge)); // scaled outside the lock
        }
        return std::nullopt;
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

    // Joins the decode under way for `key`, or starts one. On the files thread.
    void decode(const std::filesystem::path& path, const Key& key,
                const std::shared_ptr<ThumbnailTicket::Request>& request, Completion done) {
        std::shared_ptr<Pending> pending;
        bool start = false;
        {
            std::lock_guard lock(mutex);
            auto& slot = inFlight[key];
            if (!slot || slot->stop.stop_requested()) {
                slot = std::make_shared<Pending>();
                start = true;
            }
            pending = slot;
            pending->waiters.push_back({request, std::move(done)});
            ++pending->live;
        }
        // Outside the lock: a request dropped already runs its callback right here.
        auto onDrop = std::make_unique<std::stop_callback<std::function<void()>>>(
            request->stop.get_token(),
            std::function<void()>([weakState = weak, weakPending = std::weak_ptr(pending)] {
                const auto state = weakState.lock();
                const auto dropped = weakPending.lock();
                if (!state || !dropped) {
                    return;
                }
                bool last = false;
                {
                    std::lock_guard lock(state->mutex);
                    last = --dropped->live == 0;
                }
                if (last) {
                    dropped->stop.request_stop(); // outside the lock: the engine may answer from here
                }
            }));
        {
            std::lock_guard lock(mutex);
            pending->onDrop.push_back(std::move(onDrop));
        }
        if (!start) {
            return;
        }
        // The decode stops when all who wait for it are gone or when the loader goes; the callback lives as
        // long as the call does.
        auto stopWithLoader = std::make_shared<std::stop_callback<std::function<void()>>>(
            closing.get_token(), std::function<void()>([pending] { pending->stop.request_stop(); }));
        pictures->picture(
            path, key.edge, pending->stop.get_token(),
            [state = weak.lock(), path, key, pending, stopWithLoader](Outcome<RasterPicture> outcome) {
                state->decoded(path, key, pending, std::move(outcome));
            });
    }

    void decoded(const std::filesystem::path& path, const Key& key, const std::shared_ptr<Pending>& pending,
                 Outcome<RasterPicture> outcome) {
        std::vector<Pending::Waiter> waiters;
        std::vector<std::unique_ptr<std::stop_callback<std::function<void()>>>> onDrop;
        {
            std::lock_guard lock(mutex);
            if (const auto it = inFlight.find(key); it != inFlight.end() && it->second == pending) {
                inFlight.erase(it);
            }
            waiters = std::move(pending->waiters);
            onDrop = std::move(pending->onDrop);
        }
        onDrop.clear(); // outside the lock: a callback running now takes it
        if (!succeeded(outcome) && std::get<Failure>(outcome).isCancellation()) {
            return; // dropped or stopped: nobody waits for it, and nothing is learnt about the file
        }
        std::optional<QImage> image;
        // What the file is, is learnt from a picture or from its decoder's refusal; any other failure (the
        // engine itself failing) says nothing about the file and is not kept.
        bool learnt = succeeded(outcome);
        if (succeeded(outcome)) {
            if (QImage picture = imageOf(std::get<RasterPicture>(std::move(outcome))); !picture.isNull()) {
                image = std::move(picture);
            }
        } else if (const Failure& failure = std::get<Failure>(outcome); failure.error) {
            learnt = failure.error->errorCase() == QuilloryError::Case::imageDecodingFailed;
        }
        // A file that changed while it was decoded is not cached under its old state.
        if (learnt && fileState(path) == key.state) {
            store(key, image);
        }
        for (Pending::Waiter& waiter : waiters) {
            answer(waiter.request, std::move(waiter.done), image);
        }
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
    std::map<Key, std::shared_ptr<Pending>> inFlight;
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
        state->decode(path, key, request, std::move(done));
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
        if (it->first.path != from.path || it->first.state != from.state) {
            break;
        }
        if (it->second.image) {
            return it->second.image;
        }
    }
    return std::nullopt;
}

} // namespace quillory
