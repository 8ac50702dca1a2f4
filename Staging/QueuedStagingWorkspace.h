// SPDX-License-Identifier: GPL-3.0-or-later
// The staging workspace as the application holds it: asynchronous, over BlockingStagingWorkspace. Protection
// counts change at once under the blocking workspace's lock; everything that touches the disk runs on the
// pool: folder creation, marks, pins and collections in call order on one serial queue, and the removal of
// deleted trees beside it, so a large deletion holds up nothing else. A deferred release is timed on the
// given scheduler and decided and executed on a pool thread. Nothing blocks the calling thread beyond that
// lock.
#pragma once

#include "BlockingStagingWorkspace.h"
#include "StagingWorkspace.h"

#include <memory>

namespace quillory {

class QueuedStagingWorkspace final : public StagingWorkspace {
public:
    // `pool` and `timers` must outlive the workspace and its pending work. `timers` is called from the
    // thread that calls release() (the application's main-thread scheduler from the main thread).
    QueuedStagingWorkspace(std::filesystem::path root, StagingGarbageCollector collector, Executor& pool,
                           Scheduler& timers);

    [[nodiscard]] std::filesystem::path root() const override;
    void makeSessionDirectory(Completion<std::filesystem::path> done) override;
    void touch(const std::filesystem::path& session) override;
    void setPinned(bool pinned, const std::filesystem::path& session) override;
    void protect(const std::filesystem::path& folder) override;
    void unprotect(const std::filesystem::path& folder) override;
    void release(const std::filesystem::path& session, bool deferForDrag,
                 std::function<void()> done = {}) override;
    void collectGarbage(Date now, Completion<std::vector<std::filesystem::path>> done) override;
    void removeAbandonedWorkFolders(Completion<std::vector<std::filesystem::path>> done) override;

    // The synchronous workspace underneath (for start-up code and tests).
    [[nodiscard]] BlockingStagingWorkspace& blocking() { return *blocking_; }

private:
    std::shared_ptr<BlockingStagingWorkspace> blocking_;
    Executor& pool_;
    std::shared_ptr<SerialExecutor> serial_;
    Scheduler& timers_;
};

} // namespace quillory
