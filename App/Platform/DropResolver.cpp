// SPDX-License-Identifier: GPL-3.0-or-later
#include "DropResolver.h"

#include "DropAcceptance.h"
#include "PrivateFiles.h"

#include <QMimeData>

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory {
namespace {

struct Job {
    DropResolving::Completion done;
    std::filesystem::path inbox;
    QDateTime when;
    DroppedImage image;           // read at drop time, saved only when no promised file arrives
    std::filesystem::path folder; // the fresh folder a promised file is saved into
    std::string expectedName;     // the name the source was asked to save under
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

} // namespace

struct DropResolver::Impl : std::enable_shared_from_this<Impl> {
    Impl(std::unique_ptr<DirectSaveTransport> transport, Executor& worker, Executor& main,
         Scheduler& scheduler, Settings settings)
        : transport(std::move(transport)), worker(worker), main(main), scheduler(scheduler),
          settings(std::move(settings)) {}

    ~Impl() {
        for (const auto& job : waiting) {
            job->timeLimit.cancel();
            transport->cancel(job->request);
        }
    }

    // Hands the result to the caller on the GUI thread, unless the resolver has gone in the meantime.
    static void deliver(Executor& main, std::weak_ptr<Impl> alive, std::shared_ptr<Job> job,
                        DropResolution result) {
        main.post([alive = std::move(alive), job = std::move(job), result = std::move(result)]() mutable {
            if (alive.lock()) {
                job->done(std::move(result));
            }
        });
    }

    // Saves the dropped picture on the worker and delivers it with `failedCount`.
    static void saveImage(Executor& main, std::weak_ptr<Impl> alive, std::shared_ptr<Job> job,
                          int failedCount) {
        DropResolution result;
        result.failedCount = failedCount;
        if (!job->image.isEmpty()) {
            if (auto saved = saveDroppedImage(job->image, job->inbox, job->when)) {
                result.files.push_back(std::move(*saved));
            }
        }
        deliver(main, std::move(alive), std::move(job), std::move(result));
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
        worker.post([alive = weak_from_this(), main = &main, job, saved = reply == DirectSaveReply::saved] {
            std::vector<std::filesystem::path> files;
            if (!job->folder.empty()) {
                if (saved) {
                    files = receivedFiles(job->folder, job->expectedName);
                }
                if (files.empty()) {
                    ::rmdir(job->folder.c_str()); // only an empty folder goes; a late file stays for cleanup
                }
            }
            if (!files.empty()) {
                deliver(*main, alive, job, DropResolution{std::move(files), 0});
            } else {
                saveImage(*main, alive, job, 1);
            }
        });
    }

    std::unique_ptr<DirectSaveTransport> transport;
    Executor& worker;
    Executor& main;
    Scheduler& scheduler;
    Settings settings;
    std::vector<std::shared_ptr<Job>> waiting; // promises still awaited; GUI thread only
};

DropResolver::DropResolver(std::unique_ptr<DirectSaveTransport> transport, Executor& worker, Executor& main,
                           Scheduler& scheduler, Settings settings)
    : impl_(std::make_shared<Impl>(transport ? std::move(transport)
                                             : std::make_unique<NullDirectSaveTransport>(),
                                   worker, main, scheduler, std::move(settings))) {}

DropResolver::DropResolver(std::unique_ptr<DirectSaveTransport> transport, Executor& worker, Executor& main,
                           Scheduler& scheduler)
    : DropResolver(std::move(transport), worker, main, scheduler, Settings{}) {}

DropResolver::~DropResolver() = default;

void DropResolver::resolveURLs(const QMimeData& from, const std::filesystem::path& inbox, Completion done) {
    auto job = std::make_shared<Job>();
    job->done = std::move(done);
    job->inbox = inbox;
    job->when = impl_->settings.clock();
    const std::weak_ptr<Impl> alive = impl_;
    Executor* main = &impl_->main;

    // 1. Files named by the drop are used where they are.
    if (std::vector<std::filesystem::path> candidates = fileURLs(from); !candidates.empty()) {
        impl_->worker.post([alive, main, job, candidates = std::move(candidates)] {
            Impl::deliver(*main, alive, job, DropResolution{usableLocalFiles(candidates), 0});
        });
        return;
    }
    // 2. A promised file; the picture is read now as well, since after the drop event it is gone.
    if (std::optional<QByteArray> offered = impl_->transport->offeredName(from)) {
        job->image = droppedImage(from);
        impl_->startPromise(job, *offered);
        return;
    }
    // 3. Raw image data.
    job->image = droppedImage(from);
    if (job->image.isEmpty()) {
        Impl::deliver(*main, alive, job, DropResolution{});
        return;
    }
    impl_->worker.post([alive, main, job] { Impl::saveImage(*main, alive, job, 0); });
}

} // namespace quillory
