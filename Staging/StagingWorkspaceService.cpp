// SPDX-License-Identifier: GPL-3.0-or-later
#include "StagingWorkspaceService.h"

namespace quillory {
namespace {

// File work whose result nobody waits for; at shutdown it is dropped like any queued work.
void runQuietly(Executor& executor, std::function<void()> work) {
    // The job returns a dummy bool because the detached call needs a result type. The empty
    // completion drops the outcome, failures included, so whoever queued the work never learns of
    // them.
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
void deleteUnlessProtected(const std::shared_ptr<StagingWorkspaceManager>& manager,
                           const std::shared_ptr<SerialExecutor>& serial, Executor& pool,
                           const std::filesystem::path& session, std::function<void()> done) {
    // The parameter is generic because this runs both as the completion of the removal, with an
    // Outcome<bool>, and by hand with a plain 0. The test guards against an empty std::function,
    // whose call would throw.
    const auto finish = [done = std::move(done)](auto) {
        if (done) {
            done();
        }
    };
    // The job holds a shared pointer to the manager, so it can still run after the service object
    // is gone.
    runDetachedCancellable<std::optional<std::filesystem::path>>(
        *serial, {}, [manager, session](std::stop_token) { return manager->detachIfUnprotected(session); },
        [&pool, finish](Outcome<std::optional<std::filesystem::path>> detached) {
            // There are two ways to end here: the detaching failed, or it succeeded with an empty
            // optional because the folder stays. The order of the tests matters, since std::get<0>
            // on a failed outcome would throw.
            if (!succeeded(detached) || !std::get<0>(detached)) {
                finish(0);
                return;
            }
            // Removing a large tree can take long. On the pool it doesn't hold up the touches,
            // pins and further decisions waiting in the serial queue.
            runDetachedCancellable<bool>(
                pool, {},
                [path = *std::get<0>(detached)](std::stop_token) {
                    StagingWorkspaceManager::removeDetached(path);
                    return true;
                },
                finish);
        });
}

} // namespace

// The serial queue runs on the same pool as the removals. Queued and timed work refers to the pool
// by reference, so the pool must outlive both.
StagingWorkspaceService::StagingWorkspaceService(std::filesystem::path root,
                                                 StagingGarbageCollector collector, Executor& pool,
                                                 Scheduler& timers)
    : manager_(std::make_shared<StagingWorkspaceManager>(std::move(root), collector, timers, pool)),
      pool_(pool), serial_(std::make_shared<SerialExecutor>(pool)), timers_(timers) {}

std::filesystem::path StagingWorkspaceService::root() const {
    return manager_->root();
}

void StagingWorkspaceService::makeSessionDirectory(Completion<std::filesystem::path> done) {
    runDetachedCancellable<std::filesystem::path>(
        *serial_, {}, [manager = manager_](std::stop_token) { return manager->makeSessionDirectory(); },
        std::move(done));
}

void StagingWorkspaceService::touch(const std::filesystem::path& session) {
    runQuietly(*serial_, [manager = manager_, session] { manager->touch(session); });
}

void StagingWorkspaceService::setPinned(bool pinned, const std::filesystem::path& session) {
    runQuietly(*serial_, [manager = manager_, pinned, session] { manager->setPinned(pinned, session); });
}

void StagingWorkspaceService::protect(const std::filesystem::path& folder) {
    // This goes straight to the manager and not through the serial queue, so a deletion that is
    // queued but not yet decided already sees the new count.
    manager_->protect(folder);
}

void StagingWorkspaceService::unprotect(const std::filesystem::path& folder) {
    manager_->unprotect(folder);
}

void StagingWorkspaceService::release(const std::filesystem::path& session, bool deferForDrag,
                                      std::function<void()> done) {
    // The protection is taken back before either branch, on the caller's thread: the count has
    // dropped when this call returns, even if the deletion is 15 s away.
    manager_->unprotect(session);
    if (!deferForDrag) {
        deleteUnlessProtected(manager_, serial_, pool_, session, std::move(done));
        return;
    }
    // The card's files may still be on their way into another program: the decision waits 15 s, and a
    // protection taken meanwhile keeps the folder.
    timers_.schedule(
        StagingWorkspaceManager::dragReleaseDelay,
        [manager = manager_, serial = serial_, &pool = pool_, session, done = std::move(done)] {
            // The timer only queues the decision and does no file work itself. It works on its own
            // shared pointers, not on the service.
            deleteUnlessProtected(manager, serial, pool, session, done);
        });
}

void StagingWorkspaceService::collectGarbage(Date now, Completion<std::vector<std::filesystem::path>> done) {
    // The time is captured at the call, so ages don't grow while the job waits in the queue.
    runDetachedCancellable<std::vector<std::filesystem::path>>(
        *serial_, {}, [manager = manager_, now](std::stop_token) { return manager->collectGarbage(now); },
        std::move(done));
}

void StagingWorkspaceService::removeAbandonedWorkFolders(
    Completion<std::vector<std::filesystem::path>> done) {
    runDetachedCancellable<std::vector<std::filesystem::path>>(
        *serial_, {}, [manager = manager_](std::stop_token) { return manager->removeAbandonedWorkFolders(); },
        std::move(done));
}

} // namespace quillory
