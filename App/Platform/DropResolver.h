// SPDX-License-Identifier: GPL-3.0-or-later
// Turns a drop into local files, in this order: the drop's local file URIs, used in place; else the
// picture of a data: address (what a browser drags for an image a page shows inline); else a promised file,
// received into a fresh folder in the Inbox; else raw picture data. Pictures are saved to the Inbox as
// "Dropped Image <date and time>" with the extension of what they are (pixels of this process's own drags as
// .png). Whatever must be asked of the source is asked inside the drop event
// (most sources stop serving once the drop is finished); the answers, the file system, and the picture
// engine's decoding and encoding all happen off the GUI thread, and the result comes back on the GUI thread.
//
// Picture data arrive through a drop data reader chunk by chunk and are refused the moment they pass the
// byte limit, so half a gigabyte offered costs neither the wait nor the memory. A drop that offers nothing
// but its uri-list has it read the same way, once, off the GUI thread: its file addresses are collected,
// and a data: address is decoded as it arrives (URIListReader), never held whole. A promise is waited for at
// most a time limit, so a source that never answers costs the card a wait, never the island its
// responsiveness. A drop with nothing usable yields no file and creates no folder.
#pragma once

#include "DirectSaveTransport.h"
#include "DropAcceptance.h"
#include "DropDataReader.h"
#include "EngineProtocols.h"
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
    bool pictureTooLarge = false;             // the drop's picture data passed the byte limit
    bool pictureUnsupported = false;          // a data: address that holds no PNG, JPEG or TIFF picture
    std::vector<SkippedFile> skipped;         // named local files left out, and why
    bool listTooLarge = false;                // the drop's list of addresses passed its limit
    bool dataUnavailable = false; // the source did not hand its data over (refused, gone, stalled)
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

    // The most bytes a list of addresses (not a data: address) may take: some hundred thousand files.
    static constexpr std::size_t kDefaultListByteLimit = 16 * 1024 * 1024;

    struct Settings {
        std::chrono::milliseconds promiseTimeLimit = kDefaultPromiseTimeLimit;
        std::size_t pictureByteLimit = kMaxDroppedPictureBytes;
        std::size_t listByteLimit = kDefaultListByteLimit;
        std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    };

    struct Services {
        std::unique_ptr<DirectSaveTransport> transport; // null: no promises
        std::unique_ptr<DropDataReading> reader;        // null: data taken from the drop as it is in memory
        std::shared_ptr<PictureProviding> pictures;     // null: picture data are not used
    };

    // `pool` runs the file-system work and serves a reader of its own when none is given, `main` posts to
    // the GUI thread, `scheduler` times the promise wait; all three must outlive the resolver's pending
    // work.
    DropResolver(Services services, Executor& pool, Executor& main, Scheduler& scheduler,
                 Settings settings);
    DropResolver(Services services, Executor& pool, Executor& main, Scheduler& scheduler);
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
