// SPDX-License-Identifier: GPL-3.0-or-later
// The staging workspace as the application holds it: an asynchronous service whose calls never block the
// caller's thread (the GUI thread among them). File work runs on the pool; completions are called exactly
// once, on a pool thread, and the caller hops to its own executor itself.
//
// Protection is counted per folder: a session folder starts protected once (by the card that made it), and
// every further holder (a shelf entry, a card whose input lies in the folder) adds one protection and takes it
// back when it lets go. Release and garbage collection delete only folders whose count is zero at the moment
// of deletion.
#pragma once

#include "CancellableWork.h"
#include "Date.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace quillory {

class StagingWorkspace {
public:
    // The two folders directly in the root that are no card's session: what was dropped on the island (raw
    // pictures, promised files) and the onboarding sample. Garbage collection removes them only by age.
    static constexpr const char* kInboxFolderName = "Inbox";
    static constexpr const char* kDemoFolderName = "Demo";
    [[nodiscard]] static std::filesystem::path inboxFolder(const std::filesystem::path& root) {
        return root / kInboxFolderName;
    }
    [[nodiscard]] static std::filesystem::path demoFolder(const std::filesystem::path& root) {
        return root / kDemoFolderName;
    }

    virtual ~StagingWorkspace() = default;

    // The staging root, fixed at creation; readable without waiting.
    [[nodiscard]] virtual std::filesystem::path root() const = 0;

    // Creates a new session folder named by a fresh UUID, protected once. Fails with the file error when the
    // folder can't be created (nothing is protected then).
    virtual void makeSessionDirectory(Completion<std::filesystem::path> done) = 0;

    // Marks the folder as just used. Failures are ignored.
    virtual void touch(const std::filesystem::path& session) = 0;
    // Creates or removes the folder's pin marker. Failures are ignored.
    virtual void setPinned(bool pinned, const std::filesystem::path& session) = 0;

    // Adds or takes back one protection of `folder` (any folder inside the root; others are ignored).
    virtual void protect(const std::filesystem::path& folder) = 0;
    virtual void unprotect(const std::filesystem::path& folder) = 0;

    // Takes back one protection, then deletes the folder at once or, with `deferForDrag`, 15 s later, but only
    // if no protection is left at the moment of deletion. Only folders strictly inside the root are deleted.
    // `done` (optional) runs once the deletion happened or was skipped.
    virtual void release(const std::filesystem::path& session, bool deferForDrag,
                         std::function<void()> done = {}) = 0;

    // Deletes the sessions the collection policy chooses (never a protected or pinned one, never one where a
    // living process works) and yields them. Abandoned work folders go too (below).
    virtual void collectGarbage(Date now, Completion<std::vector<std::filesystem::path>> done) = 0;

    // Removes the work folders in the sessions whose owning process has gone and yields them: run when an
    // engine worker died, so that its half-written files go at once. Never touches one whose owner runs.
    virtual void removeAbandonedWorkFolders(Completion<std::vector<std::filesystem::path>> done) = 0;
};

} // namespace quillory
