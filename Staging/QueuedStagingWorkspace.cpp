// SPDX-License-Identifier: GPL-3.0-or-later
#include "QueuedStagingWorkspace.h"

namespace quillory {
namespace {

// File work whose result nobody waits for; at shutdown it is dropped like any queued work.
void runQuietly(Executor& executor, std::function<void()> work) {
    // The bool result is only a placeholder. The empty completion discards the outcome, so a
    // caller never learns whether the work ran.
    runDetachedCancellable<bool>(
        executor, {},
        [work = std::move(work)](std::stop_token) {
            work();
            return true;
        },
        [](Outcome<bool>) {});
}

// Decides and detaches on the serial queue, removes the detached tree on a pool thread of its own, then calls
// `done` (also when the folder stayed, and when shutdown dropped the work).
void deleteUnlessProtected(const std::shared_ptr<BlockingStagingWorkspace>& blocking,
                           const std::shared_ptr<SerialExecutor>& serial, Executor& pool,
                           const std::filesystem::path& session, std::function<void()> done) {
    // The generic parameter lets one callable take both the plain 0 of the early exit and the
    // Outcome<bool> of the removal. `done` may be empty, as it is by default in release(), and
    // calling an empty std::function would throw.
    const auto finish = [done = std::move(done)](auto) {
        if (done) {
            done();
        }
    };
    runDetachedCancellable<std::optional<std::filesystem::path>>(
        *serial, {}, [blocking, session](std::stop_token) { return blocking->detachIfUnprotected(session); },
        [&pool, finish](Outcome<std::optional<std::filesystem::path>> detached) {
            // The order matters: the outcome holds a path only when it succeeded. A success can
            // still carry an empty optional, which means the folder stays or is already gone, so
            // there is no tree to remove.
            if (!succeeded(detached) || !std::get<0>(detached)) {
                finish(0);
                return;
            }
            // removeDetached() is static and needs only the path, so this step uses neither the
            // workspace nor its lock, and the serial queue is free for the next call while a large
            // tree goes.
            runDetachedCancellable<bool>(
                pool, {},
                [path = *std::get<0>(detached)](std::stop_token) {
                    BlockingStagingWorkspace::removeDetached(path);
                    return true;
                },
                finish);
        });
}

} // namespace

QueuedStagingWorkspace::QueuedStagingWorkspace(std::filesystem::path root, StagingGarbageCollector collector,
                                               Executor& pool, Scheduler& timers)
    : blocking_(std::make_shared<BlockingStagingWorkspace>(std::move(root), collector, timers, pool)),
      pool_(pool), serial_(std::make_shared<SerialExecutor>(pool)), timers_(timers) {}

std::filesystem::path QueuedStagingWorkspace::root() const {
    return blocking_->root();
}

void QueuedStagingWorkspace::makeSessionDirectory(Completion<std::filesystem::path> done) {
    runDetachedCancellable<std::filesystem::path>(
        *serial_, {}, [blocking = blocking_](std::stop_token) { return blocking->makeSessionDirectory(); },
        std::move(done));
}

void QueuedStagingWorkspace::touch(const std::filesystem::path& session) {
    runQuietly(*serial_, [blocking = blocking_, session] { blocking->touch(session); });
}

void QueuedStagingWorkspace::setPinned(bool pinned, const std::filesystem::path& session) {
    runQuietly(*serial_, [blocking = blocking_, pinned, session] { blocking->setPinned(pinned, session); });
}

// This bypasses the queue so that the count has risen before the call returns. If release(session,
// false) has queued a deletion and protect(session) follows before the queue reaches it,
// detachIfUnprotected() finds a count of 1 and the folder stays.
void QueuedStagingWorkspace::protect(const std::filesystem::path& folder) {
    blocking_->protect(folder);
}

void QueuedStagingWorkspace::unprotect(const std::filesystem::path& folder) {
    blocking_->unprotect(folder);
}

void QueuedStagingWorkspace::release(const std::filesystem::path& session, bool deferForDrag,
                                     std::function<void()> done) {
    // The caller's own protection is taken back now, not after the delay, so a count above zero at
    // decision time means that something else holds the folder.
    blocking_->unprotect(session);
    if (!deferForDrag) {
        deleteUnlessProtected(blocking_, serial_, pool_, session, std::move(done));
        return;
    }
    // The card's files may still be on their way into another program: the decision waits 15 s, and a
    // protection taken meanwhile keeps the folder.
    timers_.schedule(
        BlockingStagingWorkspace::dragReleaseDelay,
        [blocking = blocking_, serial = serial_, &pool = pool_, session, done = std::move(done)] {
            deleteUnlessProtected(blocking, serial, pool, session, done);
        });
}

// Scanning, choosing and removing run as one step of the serial queue, so calls queued later wait
// for the whole collection, unlike a release.
void QueuedStagingWorkspace::collectGarbage(Date now, Completion<std::vector<std::filesystem::path>> done) {
    runDetachedCancellable<std::vector<std::filesystem::path>>(
        *serial_, {}, [blocking = blocking_, now](std::stop_token) { return blocking->collectGarbage(now); },
        std::move(done));
}

void QueuedStagingWorkspace::removeAbandonedWorkFolders(Completion<std::vector<std::filesystem::path>> done) {
    runDetachedCancellable<std::vector<std::filesystem::path>>(
        *serial_, {},
        [blocking = blocking_](std::stop_token) { return blocking->removeAbandonedWorkFolders(); },
        std::move(done));
}

} // namespace quillory
