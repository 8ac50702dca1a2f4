// SPDX-License-Identifier: GPL-3.0-or-later
// The synchronous staging workspace: every call does its file work on the calling thread (only a deferred
// release is timed and run elsewhere); QueuedStagingWorkspace puts it behind a serial queue for the
// application. Owns the folder that holds one session folder per result card: makes them, marks them in use
// (protected), pins them, releases them when their card goes away (at once, or 15 s later unless protected
// again), and sweeps old and surplus sessions. Protection is a per-folder count in memory only; ".pinned"
// markers survive restarts. State is guarded by one mutex, held during file I/O only for the one rename that
// takes a folder out of the root for deletion: deciding and detaching are one step, so a protect() either
// comes first (and the folder stays) or finds the folder already gone. The tree is removed afterwards,
// without the lock.
#pragma once

#include "Executor.h"
#include "Scheduler.h"
#include "StagingGarbageCollector.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillory {

class BlockingStagingWorkspace {
public:
    static constexpr const char* pinMarkerName = ".pinned";
    static constexpr std::chrono::seconds dragReleaseDelay{15};

    // The staging root: "Staging" in the user's cache folder, below a folder named after the application
    // unless Flatpak runs it (FLATPAK_ID set). Without a usable cache folder, a private (0700) folder of our
    // own in the temporary folder stands in, never a shared one.
    [[nodiscard]] static std::filesystem::path
    defaultRoot(const std::optional<std::string>& bundleIdentifier);

    // Folders detached for deletion wait under this hidden name in the root until their tree is removed.
    static constexpr const char* kDeletingPrefix = ".deleting-";

    // `scheduler` times deferred releases and `pool` runs their deletion; both must outlive pending
    // releases (the shared ones live for the process).
    BlockingStagingWorkspace(std::filesystem::path root, StagingGarbageCollector collector,
                             Scheduler& scheduler = ThreadScheduler::shared(),
                             Executor& pool = ThreadPool::shared());

    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    [[nodiscard]] const StagingGarbageCollector& collector() const { return collector_; }

    // Creates a new session folder (and the root, if missing) named by a fresh UUID, protected; every folder
    // made here is private (0700). Throws QuilloryError::outputWriteFailed (the session's name and the
    // errno) when the folder can't be created; nothing is protected then.
    [[nodiscard]] std::filesystem::path makeSessionDirectory();

    // Marks the folder as just used (its modification time becomes now). Failures are ignored.
    void touch(const std::filesystem::path& session);
    // Creates or removes the ".pinned" marker. Failures are ignored.
    void setPinned(bool pinned, const std::filesystem::path& session);
    // Adds or takes back one protection; a folder is protected while its count is above zero.
    void protect(const std::filesystem::path& folder);
    void unprotect(const std::filesystem::path& folder);
    [[nodiscard]] bool isProtected(const std::filesystem::path& folder) const;
    [[nodiscard]] int protectionCount(const std::filesystem::path& folder) const;

    // Takes back one protection, then deletes the folder at once or, with `deferForDrag`, 15 s later on a
    // pool thread, in both cases only if no protection is left at that moment. Only folders strictly inside
    // the root are ever deleted.
    void release(const std::filesystem::path& folder, bool deferForDrag);

    // Deletes the sessions the collector chooses (never a protected or pinned one, never outside the root,
    // never one protected again since the scan, never one in which a living process has a work folder) and
    // returns every chosen URL. Also removes what an interrupted deletion left behind, and the abandoned
    // work folders.
    std::vector<std::filesystem::path> collectGarbage(Date now);

    // Removes the work folders (WorkFolder) in the session folders whose owner has gone: what a killed or
    // crashed process was writing. Never one whose owner still runs. Returns what went.
    std::vector<std::filesystem::path> removeAbandonedWorkFolders() const;

    // Deletes `folder` (strictly inside the root) unless it is protected at this moment or holds a work
    // folder whose owner runs; true when it was taken out of the root. The removal of its contents happens
    // on the calling thread.
    bool deleteIfUnprotected(const std::filesystem::path& folder);
    // The first half of that: detaches the folder under the lock and returns where its tree now waits for
    // removeDetached(), or nothing when it stays (protected, outside the root, already gone).
    [[nodiscard]] std::optional<std::filesystem::path>
    detachIfUnprotected(const std::filesystem::path& folder);
    static void removeDetached(const std::filesystem::path& detached);

    // The session folders directly under the root (hidden entries, files and links skipped).
    [[nodiscard]] std::vector<StagingSessionEntry> scanSessions() const;

private:
    struct State {
        mutable std::mutex mutex;
        std::map<std::filesystem::path, int> protectionCounts; // standardized; only counts above zero
        // Released folders that something else still protected then (shelf entries among a card's files):
        // they go once their last protection does, not at the next collection a day later.
        std::set<std::filesystem::path> releasedButProtected;
    };

    // Deletes `standardized` after the drag delay on a pool thread, unless it is protected by then.
    void deleteAfterDragDelay(const std::filesystem::path& standardized, bool deferForDrag);

    [[nodiscard]] static bool isInside(const std::filesystem::path& root,
                                       const std::filesystem::path& standardized);
    [[nodiscard]] bool isInsideRoot(const std::filesystem::path& standardized) const {
        return isInside(root_, standardized);
    }
    [[nodiscard]] static std::optional<std::filesystem::path>
    detach(State& state, const std::filesystem::path& root, const std::filesystem::path& standardized);
    [[nodiscard]] std::set<std::filesystem::path> protectedNow() const;
    // scanSessions(), also listing the work folders directly inside the sessions into `workFolders`.
    [[nodiscard]] std::vector<StagingSessionEntry>
    scanSessions(std::vector<std::filesystem::path>* workFolders) const;
    void removeInterruptedDeletions() const;

    std::filesystem::path root_;
    StagingGarbageCollector collector_;
    Scheduler& scheduler_;
    Executor& pool_;
    std::shared_ptr<State> state_;
};

} // namespace quillory
