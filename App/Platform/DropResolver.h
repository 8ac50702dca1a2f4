// SPDX-License-Identifier: GPL-3.0-or-later
// Turns a drop into local files, in this order: the drop's local file URLs, used in place; else a promised
// file, received into a fresh folder in the Inbox; else raw image data, saved to the Inbox as
// "Dropped Image <date and time>.png". What the drop carries is read inside the drop event (the data is gone
// once it returns); the file system, decoding and encoding happen on a worker, and the answer comes back on
// the GUI thread. A promise is waited for at most a time limit, so a source that never answers costs the
// card a wait, never the island its responsiveness. A drop with nothing usable yields no file and creates no
// folder.
#pragma once

#include "DirectSaveTransport.h"
#include "Executor.h"
#include "Scheduler.h"

#include <QDateTime>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QMimeData;

namespace quillory {

struct DropResolution {
    std::vector<std::filesystem::path> files; // local files, in the order the drop named them
    int failedCount = 0;                      // promised files that did not arrive
};

class DropResolving {
public:
    using Completion = std::function<void(DropResolution)>;
    virtual ~DropResolving() = default;

    // Call inside the drop event with its data. `inbox` is the staging workspace's "Inbox" folder; it is
    // created only when something is written there. `done` runs once, later, on the GUI thread (never
    // inline, never after the resolver is gone).
    virtual void resolveURLs(const QMimeData& from, const std::filesystem::path& inbox, Completion done) = 0;
};

class DropResolver final : public DropResolving {
public:
    static constexpr std::chrono::milliseconds kDefaultPromiseTimeLimit{30'000};

    struct Settings {
        std::chrono::milliseconds promiseTimeLimit = kDefaultPromiseTimeLimit;
        std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    };

    // `worker` runs the file-system and image work, `main` posts to the GUI thread, `scheduler` times the
    // promise wait; all three must outlive the resolver's pending work.
    DropResolver(std::unique_ptr<DirectSaveTransport> transport, Executor& worker, Executor& main,
                 Scheduler& scheduler, Settings settings);
    DropResolver(std::unique_ptr<DirectSaveTransport> transport, Executor& worker, Executor& main,
                 Scheduler& scheduler);
    ~DropResolver() override;
    DropResolver(const DropResolver&) = delete;
    DropResolver& operator=(const DropResolver&) = delete;

    void resolveURLs(const QMimeData& from, const std::filesystem::path& inbox, Completion done) override;

    // The name a promised file gets when the source offers none that can be used.
    static constexpr const char* kFallbackPromiseName = "Dropped File";

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace quillory
