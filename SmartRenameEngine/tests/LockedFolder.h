// SPDX-License-Identifier: GPL-3.0-or-later
// A folder that refuses new and removed entries even to root (the immutable attribute), falling back to
// permission bits for other users, so read-only folder cases also run as root where the file system and the
// process's capabilities allow it.
#pragma once

#include <filesystem>

namespace quillory::testing {

// Makes `folder` refuse new and removed entries until destroyed. `active()` is false when neither the
// immutable attribute nor permission bits can do so here (e.g. root on a file system without the attribute).
class LockedFolder {
public:
    explicit LockedFolder(std::filesystem::path folder);
    ~LockedFolder();
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
    [[nodiscard]] bool active() const { return mode_ != Mode::none; }
    void unlock();

private:
    enum class Mode { none, immutable, permissions };
    std::filesystem::path folder_;
    Mode mode_ = Mode::none;
};

} // namespace quillory::testing
