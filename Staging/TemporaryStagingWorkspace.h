// SPDX-License-Identifier: GPL-3.0-or-later
// A staging workspace for the tests of other modules (the app state, the pipeline): the real
// queued workspace over a fresh private folder in the temporary folder, removed with everything in it on
// destruction. Nothing happens behind the test's back: file work and completions wait in a ManualExecutor
// until runAll(), and a deferred release waits for advance() of a manual clock. So a test reads:
//
//     TemporaryStagingWorkspace staging;
//     staging.makeSessionDirectory(done);   // nothing yet
//     staging.runAll();                     // the folder exists, `done` ran (on this thread)
//     staging.release(session, true, {});   // protection taken back at once
//     staging.advance(15s);                 // deleted now, unless protected again
//
// Completions run on the thread that calls runAll(), never inline inside the call that started the work.
#pragma once

#include "QueuedStagingWorkspace.h"

#include <chrono>

namespace quillory {

class TemporaryStagingWorkspace final : public StagingWorkspace {
public:
    explicit TemporaryStagingWorkspace(
        StagingGarbageCollector collector = StagingGarbageCollector::standard());
    ~TemporaryStagingWorkspace() override;
    TemporaryStagingWorkspace(const TemporaryStagingWorkspace&) = delete;
    TemporaryStagingWorkspace& operator=(const TemporaryStagingWorkspace&) = delete;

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

    // Runs pending file work and completions (and what they start) until nothing is left; returns how
    // many jobs ran.
    std::size_t runAll();
    // Moves the manual clock (due deferred releases start), then runAll().
    std::size_t advance(Scheduler::Clock::duration by);
    [[nodiscard]] std::size_t pendingCount() const { return executor_.pendingCount(); }

    // How often `folder` is protected right now.
    [[nodiscard]] int protectionCount(const std::filesystem::path& folder) const;

private:
    ManualExecutor executor_;
    ManualScheduler scheduler_;
    std::filesystem::path folder_; // the private temporary folder; the root is "Staging" inside it
    std::unique_ptr<QueuedStagingWorkspace> service_;
};

} // namespace quillory
