// SPDX-License-Identifier: GPL-3.0-or-later
// The file operations behind applying a proposed name: a rename in place and a renamed copy, both of which
// never replace an existing file, and the mapping of their failures onto the shared error type. They block
// on file-system calls and are called from engine bodies on pool threads.
#pragma once

#include "QuilloryError.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace quillory {

// How a failed rename or copy is classified before it becomes a QuilloryError.
enum class RenameFileErrorCode {
    fileWriteNoPermission,
    fileNoSuchFile,
    fileWriteFileExists,
    fileWriteUnknown,
};

// Yields a destination that is free at the moment of the call (e.g. OutputNaming::uniqueURL).
using DestinationMaker = std::function<std::filesystem::path()>;

inline constexpr int kExclusiveAttempts = 8;

// EPERM, EACCES, EROFS -> no permission; ENOENT -> no such file; EEXIST -> exists; anything else -> unknown.
[[nodiscard]] RenameFileErrorCode renameErrorCode(int errorNumber);

// no such file -> renameSourceMissing(source name); no permission -> renameAccessDenied(destination folder
// name); anything else -> outputWriteFailed(destination name, `posixCode`).
[[nodiscard]] QuilloryError renameFailure(RenameFileErrorCode code, const std::filesystem::path& source,
                                          const std::filesystem::path& destination, int posixCode = 0);

// True when both paths name the same object (lstat device and inode); false when either can't be read.
[[nodiscard]] bool isSameFile(const std::filesystem::path& first, const std::filesystem::path& second);

// Renames `source` to `preferred` (or, when absent, to a name from `fallback`) without replacing anything;
// a taken name is retried with a fresh fallback name, 8 attempts in all. Returns where the file now lies.
// A destination that is the source itself under another spelling of the same name (a case-only change on a
// case-insensitive volume) is renamed without the exclusive flag; a destination that is another hard link of
// the source counts as taken, because renaming onto it would succeed without doing anything.
// Throws QuilloryError: renameSourceMissing, renameAccessDenied, outputWriteFailed.
[[nodiscard]] std::filesystem::path renameExclusive(const std::filesystem::path& source,
                                                    const std::optional<std::filesystem::path>& preferred,
                                                    const DestinationMaker& fallback);

// Copies the regular file `source` to a fresh destination, created exclusively, 8 attempts in all. A copy that
// fails part-way leaves no partial file behind. Returns the copy's path; throws like renameExclusive.
[[nodiscard]] std::filesystem::path copyExclusive(const std::filesystem::path& source,
                                                  const DestinationMaker& makeDestination);

} // namespace quillory
