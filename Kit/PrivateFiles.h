// SPDX-License-Identifier: GPL-3.0-or-later
// What the program writes passes through the staging folders: screenshots, receipts and renamed copies. So
// every folder it creates is 0700, as the XDG base-directory rules ask for what a program creates below the
// user's cache, and its own work files are 0600. Results are the exception: they leave the program (dragged
// into a file manager, pasted, copied with cp), and file managers keep the source's mode, so they get the
// mode any other program would give a new file, 0666 less the user's umask; the private folders keep them
// from others while they are in staging. Folders that already exist (the user's own ~/.cache among them) keep
// their modes. Each call answers with 0 or the system's error number, so a failure can tell the user why it
// happened (a full disk, a read-only one).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>

namespace quillory::PrivateFiles {

inline constexpr mode_t kFolderMode = 0700;
inline constexpr mode_t kFileMode = 0600;

// The mode of a result: 0666 less the user's umask (the one kept by keepUserUmask, else this process's).
[[nodiscard]] mode_t resultFileMode();

// A process that narrows its own umask (the engine worker's sandbox) first hands the user's one here, so
// that its results still get the user's mode.
void keepUserUmask(mode_t umask);

// Creates `folder` and every missing folder above it with kFolderMode. 0 when it exists as a folder
// afterwards (made here or elsewhere), else the errno of the step that failed (ENOTDIR when something
// other than a folder is in the way).
[[nodiscard]] int createFolders(const std::filesystem::path& folder);

// Creates `file` exclusively with `mode` (whatever the umask) and writes all of `bytes`. 0, or the errno of
// the failure (EEXIST when the name is taken); a file this call created is removed again when writing or
// closing fails.
[[nodiscard]] int writeNewFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                               mode_t mode = kFileMode);

// Gives a regular file that a library wrote (with the umask's mode) `mode`; links are not followed.
// 0 or the errno of the failure.
[[nodiscard]] int setFileMode(const std::filesystem::path& file, mode_t mode);

} // namespace quillory::PrivateFiles
