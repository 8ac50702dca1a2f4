// SPDX-License-Identifier: GPL-3.0-or-later
// The engine worker reads no file of the user's by name: the application opens each input and hands the
// worker the open file, which the worker copies into a private work folder for the engines (WorkerProgram's
// InputCopies). What belongs to the file rather than to its bytes — where it lies, when it was made, which
// file it is — is the original's, kept here for each copy while the copy exists, so that a date taken from
// the file or the identity recorded for a later rename names the user's file, not the copy.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace quillory::InputOrigins {

struct Origin {
    std::filesystem::path original; // the user's file, as the application named it
    struct statx facts {};          // taken from the open file (device, inode, birth and change times)
};

// Records that `copy` stands for `origin` until forget(copy).
void remember(const std::filesystem::path& copy, Origin origin);
void forget(const std::filesystem::path& copy);

// The origin of `path` when it is a copy that stands for an input; nothing otherwise (in the application,
// and for any other file).
[[nodiscard]] std::optional<Origin> of(const std::filesystem::path& path);

} // namespace quillory::InputOrigins
