// SPDX-License-Identifier: GPL-3.0-or-later
// A failed write may only clean up after itself: the candidate is removed only when this attempt's exclusive
// create succeeded, so a file that appeared under the same name from elsewhere is never deleted.
#include "ExclusiveOutputWriter.h"

#include "Cancellation.h"
#include "OutputNaming.h"
#include "QuilloryError.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace quillory::ExclusiveOutputWriter {
namespace {

constexpr mode_t kOutputMode = 0644;

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int release() {
        const int value = fd;
        fd = -1;
        return value;
    }
};

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

} // namespace

std::filesystem::path write(std::span<const std::uint8_t> bytes, const std::filesystem::path& outputDirectory,
                            const std::string& stem, const std::string& fileExtension, const std::stop_token& stop) {
    std::error_code error;
    std::filesystem::create_directories(outputDirectory, error);
    if (error || !std::filesystem::is_directory(outputDirectory)) {
        throw QuilloryError::outputWriteFailed(outputDirectory.filename().string());
    }
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const std::filesystem::path candidate = OutputNaming::uniqueURL(outputDirectory, stem, fileExtension);
        FileDescriptor file;
        file.fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOutputMode);
        if (file.fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            throw QuilloryError::outputWriteFailed(candidate.filename().string());
        }
        const bool written = writeAll(file.fd, bytes);
        const bool closed = ::close(file.release()) == 0;
        if (!written || !closed) {
            std::filesystem::remove(candidate, error);
            throw QuilloryError::outputWriteFailed(candidate.filename().string());
        }
        if (stop.stop_requested()) {
            std::filesystem::remove(candidate, error);
            throw CancellationError();
        }
        return candidate;
    }
    throw QuilloryError::outputWriteFailed(stem);
}

} // namespace quillory::ExclusiveOutputWriter
