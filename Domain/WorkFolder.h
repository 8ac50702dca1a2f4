// SPDX-License-Identifier: GPL-3.0-or-later
// The hidden folder in which one call stages its files (".quillory-work-<UUID>", inside the output folder),
// removed as a whole when the call ends. A process that is killed in the middle of a run can't remove its
// own, so every work folder is owned through a lock: its creator holds an exclusive flock on the folder for
// the folder's whole life, and the kernel lets go of it when the owner ends, however it ends. A work folder
// whose lock can be taken has no living owner and may be removed; one whose lock is held is never touched.
// Unlike a recorded process id, a lock can't be mistaken for a later process that gets the same number.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace quillory {

class WorkFolder {
public:
    static constexpr const char* kPrefix = ".quillory-work-";

    // Creates a new, private (0700) work folder in `outputDirectory`, which must exist, and owns it from then
    // on. Throws QuilloryError::outputWriteFailed with `outputDirectory`'s name and the errno of the failure.
    [[nodiscard]] static WorkFolder create(const std::filesystem::path& outputDirectory);

    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder& operator=(WorkFolder&&) = delete;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    // Removes the folder with everything in it, then lets go of it.
    ~WorkFolder();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    [[nodiscard]] static bool isWorkFolderName(std::string_view name);

    // Removes every work folder directly inside `folder` that no living process owns; returns what went.
    static std::vector<std::filesystem::path> removeAbandoned(const std::filesystem::path& folder);
    // Removes the work folder `workFolder` unless a living process owns it; true when it went.
    static bool removeIfAbandoned(const std::filesystem::path& workFolder);

    // True when a work folder directly inside `folder` has a living owner.
    [[nodiscard]] static bool holdsOwnedWorkFolder(const std::filesystem::path& folder);

    // Removes every work folder this process owns now, for a program about to end while calls still run in
    // them (the runner stopping at its time limit or on a signal): nothing of theirs is used any more, and
    // their destructors will never run. Returns what went.
    static std::vector<std::filesystem::path> removeAllOwnedByThisProcess();

private:
    WorkFolder(std::filesystem::path path, int lock) : path_(std::move(path)), lock_(lock) {}

    std::filesystem::path path_;
    int lock_ = -1; // an open descriptor of the folder itself, carrying the exclusive flock
};

} // namespace quillory
