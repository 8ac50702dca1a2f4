// SPDX-License-Identifier: GPL-3.0-or-later
// Free output names (stem, stem_2, stem_3, ...) and moves that never replace an existing file.
// A free name is only free at the moment of the check: writers create exclusively or move with
// moveWithoutOverwriting, and on FileError::fileWriteFileExists take a new name and try again.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillory::OutputNaming {

// The first name in `folder` at which nothing (file, folder or dangling link) exists: the stem, then the stem
// followed by "_2", "_3", ...; ".extension" is appended when the extension is not empty. The stem is used as
// given: callers pass names they made safe.
[[nodiscard]] std::filesystem::path uniqueURL(const std::filesystem::path& folder, const std::string& stem,
                                              const std::string& fileExtension);

// The stem of an output made from `source`: its file name without extension, made safe, followed by `suffix`.
// Made safe: a line feed, carriage return or tab becomes "_" and other control characters are dropped (a name
// must fit on one line in a file manager and a shell), and leading dots go, so that no output is hidden
// (".env.png" gives "env_cutout", "..dots..jpg" gives "dots._compressed").
[[nodiscard]] std::string outputStem(const std::filesystem::path& source, std::string_view suffix);

// uniqueURL with outputStem(source, suffix).
[[nodiscard]] std::filesystem::path derivedURL(const std::filesystem::path& source, const std::string& suffix,
                                               const std::string& fileExtension,
                                               const std::filesystem::path& folder);

// Moves `source` to `destination` atomically without ever replacing it. Where the file system can't rename
// exclusively, a hard link (then an exclusive copy) stands in; a partial copy made here is removed on
// failure. Throws FileError: fileWriteFileExists when the destination exists, fileWriteUnknown otherwise.
void moveWithoutOverwriting(const std::filesystem::path& source, const std::filesystem::path& destination);

// Copies a regular file to a destination that must not exist yet (created exclusively, with a result's
// mode: PrivateFiles::resultFileMode, whatever the source's); removes the partial copy on failure. Throws
// FileError like moveWithoutOverwriting, with the errno of the failure.
void copyWithoutOverwriting(const std::filesystem::path& source, const std::filesystem::path& destination);

namespace detail {
// The two calls whose "unsupported" answers decide the fallbacks; tests replace them to reach those paths.
struct FileSystemCalls {
    int (*exclusiveRename)(const char* from, const char* to); // 0 or -1 with errno
    int (*hardLink)(const char* from, const char* to);
};
FileSystemCalls& fileSystemCalls();
} // namespace detail

} // namespace quillory::OutputNaming
