// SPDX-License-Identifier: GPL-3.0-or-later
// Owns the folder that holds one session folder per result card: makes them, marks them in use (protected),
// pins them, releases them when their card goes away (at once, or 15 s later unless protected again), and
// sweeps old and surplus sessions. The protected set lives in memory only; ".pinned" markers survive restarts.
// State is guarded by one mutex that is never held during file I/O.
#pragma once

#include "Executor.h"
#include "Scheduler.h"
#include "StagingGarbageCollector.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillory {

class StagingWorkspaceManager {
public:
    static constexpr const char* pinMarkerName = ".pinned";
    static constexpr const char* inboxFolderName = "Inbox";
    static constexpr const char* demoFolderName = "Demo";
    static constexpr std::chrono::seconds dragReleaseDelay{15};

    // The staging root: "Staging" in the user's cache folder, below a folder named after the application
    // unless a sandbox is in effect. Without a usable cache folder, a private (0700) folder of our own in the
    // temporary folder stands in, never a shared one.
    [[nodiscard]] static std::filesystem::path defaultRoot(const std::optional<std::string>& bundleIdentifier);

    // `scheduler` runs deferred releases; it must outlive pending releases (the shared one lives for the process).
    StagingWorkspaceManager(std::filesystem::path root, StagingGarbageCollector collector,
                            Scheduler& scheduler = ThreadScheduler::shared());

    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    [[nodiscard]] const StagingGarbageCollector& collector() const { return collector_; }

    // Creates a new session folder (and the root, if missing) named by a fresh UUID, protected.
    // Throws FileError when the folder can't be created; nothing is protected then.
    [[nodiscard]] std::filesystem::path makeSessionDirectory();

    // Marks the folder as just used (its modification time becomes now). Failures are ignored.
    void touch(const std::filesystem::path& session);
    // Creates or removes the ".pinned" marker. Failures are ignored.
    void setPinned(bool pinned, const std::filesystem::path& session);
    void protect(const std::filesystem::path& folder);
    void unprotect(const std::filesystem::path& folder);
    [[nodiscard]] bool isProtected(const std::filesystem::path& folder) const;

    // Unprotects, then deletes the folder at once or, with `deferForDrag`, 15 s later unless it has been
    // protected again by then. Only folders strictly inside the root are ever deleted.
    void release(const std::filesystem::path& folder, bool deferForDrag);

    // Deletes the sessions the collector chooses (never a protected or pinned one, never outside the root)
    // and returns every chosen URL.
    std::vector<std::filesystem::path> collectGarbage(Date now);

    // The session folders directly under the root (hidden entries, files and links skipped).
    [[nodiscard]] std::vector<StagingSessionEntry> scanSessions() const;

private:
    struct State {
        std::mutex mutex;
        std::set<std::filesystem::path> protectedSessions;
    };

    [[nodiscard]] bool isInsideRoot(const std::filesystem::path& standardized) const;
    void removeSession(const std::filesystem::path& standardized) const;

    std::filesystem::path root_;
    StagingGarbageCollector collector_;
    Scheduler& scheduler_;
    std::shared_ptr<State> state_;
};

} // namespace quillory
