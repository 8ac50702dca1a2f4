// SPDX-License-Identifier: GPL-3.0-or-later
// Test helpers: a private temporary folder removed afterwards, small file writers, and a folder that refuses
// new entries even to root (the immutable attribute), falling back to permission bits for other users.
#pragma once

#include <filesystem>
#include <string>

namespace quillory::testing {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, const std::string& contents);
[[nodiscard]] std::string readFile(const std::filesystem::path& path);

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
