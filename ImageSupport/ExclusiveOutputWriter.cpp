// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes go into an unnamed file in the output folder (O_TMPFILE) that gets its name only when it is
// complete, by a link that fails when the name is taken: a process that dies while writing (the engine
// worker, killed or crashed) leaves nothing behind. Where the file system has no unnamed files, the
// candidate is created exclusively and written in place. Either way a failed write may only clean up after
// itself: a name is removed only when this attempt made it, so a file that appeared under the same name
// from elsewhere is never deleted.
#include "ExclusiveOutputWriter.h"

#include "Cancellation.h"
#include "FileDescriptor.h"
#include "OutputNaming.h"
#include "PrivateFiles.h"
#include "QuilloryError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

namespace quillory::ExclusiveOutputWriter {
namespace {

// Writes `bytes` to an unnamed file in `outputDirectory` and links it under the first free name. Nothing
// when the file system can't make unnamed files; throws like write() otherwise.
std::optional<std::filesystem::path> writeUnnamed(std::span<const std::uint8_t> bytes,
                                                  const std::filesystem::path& outputDirectory,
                                                  const std::string& stem, const std::string& fileExtension,
                                                  const std::stop_token& stop) {
    FileDescriptor file(
        ::open(outputDirectory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, PrivateFiles::kFileMode));
    if (file.get() < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            return std::nullopt;
        }
        throw QuilloryError::outputWriteFailed(outputDirectory.filename().string(), errno);
    }
    // The result leaves the program: the user's mode, which the worker's narrow umask would take away.
    if (::fchmod(file.get(), PrivateFiles::resultFileMode()) != 0) {
        throw QuilloryError::outputWriteFailed(stem + "." + fileExtension, errno);
    }
    if (const int failure = writeAll(file.get(), bytes); failure != 0) {
        throw QuilloryError::outputWriteFailed(stem + "." + fileExtension, failure);
    }
    if (stop.stop_requested()) {
        throw CancellationError();
    }
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const std::filesystem::path candidate = OutputNaming::uniqueURL(outputDirectory, stem, fileExtension);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            if (::close(file.release()) != 0) {
                const int failure = errno;
                std::error_code ignored;
                std::filesystem::remove(candidate, ignored);
                throw QuilloryError::outputWriteFailed(candidate.filename().string(), failure);
            }
            return candidate;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (errno == ENOENT && attempt == 0) {
            return std::nullopt; // no /proc to name the file by: write in place instead
        }
        throw QuilloryError::outputWriteFailed(candidate.filename().string(), errno);
    }
    throw QuilloryError::outputWriteFailed(stem);
}

} // namespace

std::filesystem::path write(std::span<const std::uint8_t> bytes, const std::filesystem::path& outputDirectory,
                            const std::string& stem, const std::string& fileExtension,
                            const std::stop_token& stop) {
    if (const int failure = PrivateFiles::createFolders(outputDirectory); failure != 0) {
        throw QuilloryError::outputWriteFailed(outputDirectory.filename().string(), failure);
    }
    if (std::optional<std::filesystem::path> written =
            writeUnnamed(bytes, outputDirectory, stem, fileExtension, stop)) {
        return *written;
    }
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const std::filesystem::path candidate = OutputNaming::uniqueURL(outputDirectory, stem, fileExtension);
        // Removes its own partial file.
        const int failure = PrivateFiles::writeNewFile(candidate, bytes, PrivateFiles::resultFileMode());
        if (failure == EEXIST) {
            continue;
        }
        if (failure != 0) {
            throw QuilloryError::outputWriteFailed(candidate.filename().string(), failure);
        }
        if (stop.stop_requested()) {
            std::error_code ignored;
            std::filesystem::remove(candidate, ignored);
            throw CancellationError();
        }
        return candidate;
    }
    throw QuilloryError::outputWriteFailed(stem);
}

} // namespace quillory::ExclusiveOutputWriter
