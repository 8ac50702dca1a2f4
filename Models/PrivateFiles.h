// SPDX-License-Identifier: GPL-3.0-or-later
// What the program writes is for the user alone: screenshots, receipts and renamed copies pass through the
// staging folders. So every folder it creates is 0700 and every file 0600, as the XDG base-directory rules
// ask for what a program creates below the user's cache. Folders that already exist (the user's own
// ~/.cache among them) keep their modes. Each call answers with 0 or the system's error number, so a
// failure can tell the user why it happened (a full disk, a read-only one).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>

namespace quillory::PrivateFiles {

inline constexpr mode_t kFolderMode = 0700;
inline constexpr mode_t kFileMode = 0600;

// Creates `folder` and every missing folder above it with kFolderMode. 0 when it exists as a folder
// afterwards (made here or elsewhere), else the errno of the step that failed (ENOTDIR when something
// other than a folder is in the way).
[[nodiscard]] int createFolders(const std::filesystem::path& folder);

// Creates `file` exclusively with kFileMode and writes all of `bytes`. 0, or the errno of the failure
// (EEXIST when the name is taken); a file this call created is removed again when writing or closing fails.
[[nodiscard]] int writeNewFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

// Gives a regular file that a library wrote (with the umask's mode) kFileMode; links are not followed.
// 0 or the errno of the failure.
[[nodiscard]] int makePrivate(const std::filesystem::path& file);

} // namespace quillory::PrivateFiles
