// SPDX-License-Identifier: GPL-3.0-or-later
#include "DropResolver.h"

#include "DropAcceptance.h"
#include "PrivateFiles.h"

#include <QImage>
#include <QMimeData>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory {
namespace {

// Picture data on their way in from the source. The chunks are only touched on the reader's thread until
// it reports the end; the rest only on the GUI thread.
struct PictureRead {
    DroppedPictureType type = DroppedPictureType::png;
    std::size_t limit = 0;
    std::deque<std::vector<std::uint8_t>> chunks;
    std::size_t total = 0;
    bool tooLarge = false;
    DroppedPicture picture; // the chunks joined, once complete
    std::optional<DropReadEnd> end;
    std::stop_source stop;
};

struct Job {
    DropResolving::Completion done;
    std::filesystem::path inbox;
    QDateTime when;
    std::shared_ptr<PictureRead> read;          // picture data from the source, if it offers any
    std::optional<DroppedPicture> localPicture; // a picture of this process's own drag
    bool waitingForPicture = false;             // a save is due once the read ends
    int failedCount = 0;                        // promised files that did not arrive
    std::stop_source listStop;                  // stops the reading of the drop's uri-list
    std::filesystem::path folder;               // the fresh folder a promised file is saved into
    std::string expectedName;                   // the name the source was asked to save under
    DirectSaveTransport::RequestID request = 0;
    TimerHandle timeLimit;
    bool settled = false;
};

// What a source saved into our fresh folder: the requested file first, then anything else it put there
// (sources that save several files or keep their own names). Links are not followed out of the folder,
// and hidden leftovers of a source's own temporary files are left out.
std::vector<std::filesystem::path> receivedFiles(const std::filesystem::path& folder,
                                                 const std::string& expected) {
    std::vector<std::filesystem::path> files;
    std::vector<std::string> others;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
            continue;
        }
        if (name == expected) {
            files.push_back(entry.path());
        } else if (!name.starts_with('.')) {
            others.push_back(name);
        }
    }
    std::sort(others.begin(), others.end());
    for (const auto& name : others) {
        files.push_back(folder / name);
    }
    return files;
}

// A picture of this process's own drag as plain pixels: it was decoded here already (or drawn), so nothing
// is parsed to get them.
std::optional<DroppedPicture> pixelsOf(const QImage& image) {
    if (image.isNull()) {
        return std::nullopt;
    }
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    DroppedPicture picture{DroppedPictureType::rgba, {}, rgba.width(), rgba.height()};
    picture.bytes.reserve(static_cast<std::size_t>(rgba.width()) * static_cast<std::size_t>(rgba.height()) *
                          4);
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* line = rgba.constScanLine(y);
        picture.bytes.insert(picture.bytes.end(), line, line + static_cast<std::size_t>(rgba.width()) * 4);
    }
    return picture;
}

} // namespace

struct DropResolver::Impl : std::enable_shared_from_this<Impl> {
    Impl(Services services, Executor& pool, Executor& main, Scheduler& scheduler, Settings settings)
        : transport(services.transport ? std::move(services.transport)
                                       : std::make_unique<NullDirectSaveTransport>()),
          reader(services.reader ? std::move(services.reader)
                                 : std::make_unique<InMemoryDropDataReader>(pool)),
          pictures(std::move(services.pictures)), pool(pool), main(main), scheduler(scheduler),
          settings(std::move(settings)) {}

    ~Impl() {
        for (const auto& job : waiting) {
            job->timeLimit.cancel();
            transport->cancel(job->request);
        }
        for (const auto& job : reading) {
            if (job->read) {
                job->read->stop.request_stop();
            }
            job->listStop.request_stop();
        }
    }

    // Hands the result to the caller on the GUI thread, unless the resolver has gone in the meantime.
    static void deliver(Executor& main, std::weak_ptr<Impl> alive, std::shared_ptr<Job> job,
                        DropResolution result) {
        main.post([alive = std::move(alive), job = std::move(job), result = std::move(result)]() mutable {
            if (const auto impl = alive.lock()) {
                impl->reading.erase(std::remove(impl->reading.begin(), impl->reading.end(), job),
                                    impl->reading.end());
                job->done(std::move(result));
            }
        });
    }

    // Starts reading the picture data the drop offers (or takes this process's own picture), inside the
    // drop event. Returns false when the drop offers none.
    bool startPicture(const std::shared_ptr<Job>& job, const QMimeData& from) {
        if (!pictures) {
            return false;
        }
        if (const std::optional<OfferedPicture> offered = offeredPicture(from)) {
            auto read = std::make_shared<PictureRead>();
            read->type = offered->type;
            read->limit = settings.pictureByteLimit;
            job->read = read;
            reading.push_back(job);
            const std::weak_ptr<Impl> alive = weak_from_this();
            reader->read(
                from, offered->mimeType, read->limit, read->stop.get_token(),
                [read](std::span<const std::uint8_t> chunk) {
                    if (chunk.size() > read->limit - read->total) {
                        read->tooLarge = true;
                        read->chunks.clear();
                        return false;
                    }
                    read->total += chunk.size();
                    read->chunks.emplace_back(chunk.begin(), chunk.end());
                    return true;
                },
                [alive, job, read, main = &main](DropReadEnd end) {
                    read->tooLarge = read->tooLarge || end == DropReadEnd::tooLarge;
                    if (end == DropReadEnd::complete && !read->tooLarge) {
                        // Joined here, on the reader's thread, not on the GUI thread.
                        read->picture.type = read->type;
                        read->picture.bytes.reserve(read->total);
                        for (const auto& chunk : read->chunks) {
                            read->picture.bytes.insert(read->picture.bytes.end(), chunk.begin(), chunk.end());
                        }
                    }
                    read->chunks.clear();
                    main->post([alive, job, end] {
                        if (const auto impl = alive.lock()) {
                            impl->pictureReadEnded(job, end);
                        }
                    });
                });
            return true;
        }
        // A picture in this process's own drag, which Qt holds decoded. Asking another program's drop for
        // this form would make Qt decode whatever it offers here, so only a local drop is asked.
        if (from.hasFormat(QStringLiteral("application/x-qt-image")) && reader->isLocal(from)) {
            job->localPicture = pixelsOf(qvariant_cast<QImage>(from.imageData()));
            return job->localPicture.has_value();
        }
        return false;
    }

    // Reads the drop's uri-list through the reader, inside the drop event: the files it names, or the
    // picture of its data: address, decoded as it arrives.
    void startURIList(const std::shared_ptr<Job>& job, const QMimeData& from) {
        auto list = std::make_shared<URIListReader>(settings.pictureByteLimit, settings.listByteLimit);
        reading.push_back(job);
        const std::weak_ptr<Impl> alive = weak_from_this();
        const std::size_t limit =
            std::max(URIListReader::encodedLimit(settings.pictureByteLimit), settings.listByteLimit);
        reader->read(
            from, QStringLiteral("text/uri-list"), limit, job->listStop.get_token(),
            [list](std::span<const std::uint8_t> chunk) { return list->feed(chunk); },
            [alive, job, list, main = &main](DropReadEnd end) {
                // On the reader's thread: the files are looked at here, not on the GUI thread.
                URIListReader::Result read = list->finish();
                DropResolution result;
                if (!read.files.empty()) {
                    LocalFileCheck checked = checkLocalFiles(read.files);
                    result.files = std::move(checked.usable);
                    result.skipped = std::move(checked.skipped);
                    deliver(*main, alive, job, std::move(result));
                    return;
                }
                switch (read.picture.outcome) {
                case DataURIPicture::Outcome::picture:
                    main->post([alive, job, picture = std::move(read.picture.picture)]() mutable {
                        if (const auto impl = alive.lock()) {
                            job->localPicture = std::move(picture);
                            impl->savePicture(job);
                        }
                    });
                    return;
                case DataURIPicture::Outcome::tooLarge:
                    result.pictureTooLarge = true;
                    break;
                case DataURIPicture::Outcome::unsupported:
                    result.pictureUnsupported = true;
                    break;
                case DataURIPicture::Outcome::none:
                    result.listTooLarge = read.listTooLarge;
                    result.pictureTooLarge = end == DropReadEnd::tooLarge && !read.listTooLarge;
                    result.dataUnavailable = end == DropReadEnd::unavailable || end == DropReadEnd::timedOut;
                    break;
                }
                deliver(*main, alive, job, std::move(result));
            });
    }

    void pictureReadEnded(const std::shared_ptr<Job>& job, DropReadEnd end) {
        job->read->end = end;
        if (job->waitingForPicture) {
            job->waitingForPicture = false;
            savePicture(job);
        }
    }

    // Saves the drop's picture, once its data are in, and delivers it with the job's failed count.
    void savePictureWhenRead(const std::shared_ptr<Job>& job) {
        if (job->read && !job->read->end) {
            job->waitingForPicture = true;
            return;
        }
        savePicture(job);
    }

    void savePicture(const std::shared_ptr<Job>& job) {
        DropResolution result;
        result.failedCount = job->failedCount;
        std::optional<DroppedPicture> picture = std::move(job->localPicture);
        if (const auto& read = job->read) {
            result.pictureTooLarge = read->tooLarge;
            if (read->end == DropReadEnd::complete && !read->tooLarge && !read->picture.bytes.empty()) {
                picture = std::move(read->picture);
            }
        }
        if (!picture || !pictures) {
            deliver(main, weak_from_this(), job, std::move(result));
            return;
        }
        pictures->saveDroppedPicture(std::move(*picture), job->inbox, droppedPictureStem(job->when), {},
                                     [alive = weak_from_this(), main = &main, job,
                                      result](Outcome<std::filesystem::path> saved) mutable {
                                         if (succeeded(saved)) {
                                             result.files.push_back(
                                                 std::get<std::filesystem::path>(std::move(saved)));
                                         }
                                         deliver(*main, alive, job, std::move(result));
                                     });
    }

    void startPromise(const std::shared_ptr<Job>& job, const QByteArray& offeredName) {
        std::string folder = (job->inbox / "Received-XXXXXX").string();
        if (PrivateFiles::createFolders(job->inbox) != 0 || ::mkdtemp(folder.data()) == nullptr) {
            settle(job, DirectSaveReply::noAnswer, false);
            return;
        }
        job->folder = folder;
        job->expectedName = sanitizedPromiseName(offeredName).value_or(kFallbackPromiseName);
        waiting.push_back(job);
        const std::weak_ptr<Impl> alive = weak_from_this();
        const std::weak_ptr<Job> weakJob = job;
        job->timeLimit = scheduleOwned(scheduler, settings.promiseTimeLimit, [alive, weakJob, main = &main] {
            main->post([alive, weakJob] {
                const auto impl = alive.lock();
                const auto pending = weakJob.lock();
                if (impl && pending) {
                    impl->settle(pending, DirectSaveReply::noAnswer, false);
                }
            });
        });
        job->request =
            transport->requestSave(job->folder / job->expectedName, [alive, weakJob](DirectSaveReply reply) {
                const auto impl = alive.lock();
                const auto pending = weakJob.lock();
                if (impl && pending) {
                    impl->settle(pending, reply, true);
                }
            });
    }

    // The promise ended: answered, or out of time (`answered` false). Runs once per job, on the GUI thread.
    void settle(const std::shared_ptr<Job>& job, DirectSaveReply reply, bool answered) {
        if (job->settled) {
            return;
        }
        job->settled = true;
        job->timeLimit.cancel();
        if (!answered) {
            transport->cancel(job->request);
        }
        waiting.erase(std::remove(waiting.begin(), waiting.end(), job), waiting.end());
        pool.post([alive = weak_from_this(), main = &main, job, saved = reply == DirectSaveReply::saved] {
            std::vector<std::filesystem::path> files;
            if (!job->folder.empty()) {
                if (saved) {
                    files = receivedFiles(job->folder, job->expectedName);
                }
                if (files.empty()) {
                    ::rmdir(job->folder.c_str()); // only an empty folder goes; a late file stays for cleanup
                }
            }
            main->post([alive, job, files = std::move(files)]() mutable {
                const auto impl = alive.lock();
                if (!impl) {
                    return;
                }
                if (!files.empty()) {
                    if (job->read) {
                        job->read->stop.request_stop(); // the picture is not needed after all
                    }
                    DropResolution received;
                    received.files = std::move(files);
                    deliver(impl->main, alive, job, std::move(received));
                    return;
                }
                job->failedCount = 1;
                impl->savePictureWhenRead(job);
            });
        });
    }

    std::unique_ptr<DirectSaveTransport> transport;
    std::unique_ptr<DropDataReading> reader;
    std::shared_ptr<PictureProviding> pictures;
    Executor& pool;
    Executor& main;
    Scheduler& scheduler;
    Settings settings;
    std::vector<std::shared_ptr<Job>> waiting; // promises still awaited; GUI thread only
    std::vector<std::shared_ptr<Job>> reading; // jobs with picture data; GUI thread only
};

DropResolver::DropResolver(Services services, Executor& pool, Executor& main, Scheduler& scheduler,
                           Settings settings)
    : impl_(std::make_shared<Impl>(std::move(services), pool, main, scheduler, std::move(settings))) {}

DropResolver::DropResolver(Services services, Executor& pool, Executor& main, Scheduler& scheduler)
    : DropResolver(std::move(services), pool, main, scheduler, Settings{}) {}

DropResolver::~DropResolver() = default;

void DropResolver::resolveURLs(const QMimeData& from, const std::filesystem::path& inbox, Completion done) {
    auto job = std::make_shared<Job>();
    job->done = std::move(done);
    job->inbox = inbox;
    job->when = impl_->settings.clock();
    const std::weak_ptr<Impl> alive = impl_;
    Executor* main = &impl_->main;

    // 1 and 2, when the uri-list is all the drop offers: read once, off the GUI thread and within its limits
    // (a data: address of hundreds of megabytes is decoded as it arrives).
    const bool otherWays = impl_->transport->offeredName(from).has_value() ||
                           offeredPicture(from).has_value() ||
                           from.hasFormat(QStringLiteral("application/x-qt-image"));
    if (from.hasFormat(QStringLiteral("text/uri-list")) && !otherWays) {
        impl_->startURIList(job, from);
        return;
    }
    // 1. Files named by the drop are used where they are.
    if (std::vector<std::filesystem::path> candidates = fileURLs(from); !candidates.empty()) {
        impl_->pool.post([alive, main, job, candidates = std::move(candidates)] {
            LocalFileCheck checked = checkLocalFiles(candidates);
            DropResolution result;
            result.files = std::move(checked.usable);
            result.skipped = std::move(checked.skipped);
            Impl::deliver(*main, alive, job, std::move(result));
        });
        return;
    }
    // 2. A picture a web page shows from a data: address (browsers drag the address, and a promise of a
    // file that they can't keep for such an address).
    switch (DataURIPicture fromAddress = dataURIPicture(from, impl_->settings.pictureByteLimit);
            fromAddress.outcome) {
    case DataURIPicture::Outcome::picture:
        job->localPicture = std::move(fromAddress.picture);
        impl_->savePicture(job);
        return;
    case DataURIPicture::Outcome::tooLarge: {
        DropResolution result;
        result.pictureTooLarge = true;
        Impl::deliver(*main, alive, job, std::move(result));
        return;
    }
    case DataURIPicture::Outcome::unsupported: {
        DropResolution result;
        result.pictureUnsupported = true;
        Impl::deliver(*main, alive, job, std::move(result));
        return;
    }
    case DataURIPicture::Outcome::none:
        break;
    }
    // 3. A promised file; the picture is asked for now as well, since after the drop event it may be gone.
    if (std::optional<QByteArray> offered = impl_->transport->offeredName(from)) {
        impl_->startPicture(job, from);
        impl_->startPromise(job, *offered);
        return;
    }
    // 4. Raw picture data.
    if (!impl_->startPicture(job, from)) {
        Impl::deliver(*main, alive, job, DropResolution{});
        return;
    }
    impl_->savePictureWhenRead(job);
}

} // namespace quillory
