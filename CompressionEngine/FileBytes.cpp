// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileBytes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory {

std::optional<Bytes> readFileBytes(const std::filesystem::path& path) {
    // Non-blocking, so that a FIFO put in place of the file can't hold the open; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        ::close(fd);
        return std::nullopt;
    }
    Bytes data(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t got = ::read(fd, data.data() + done, data.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break; // shrank while reading: keep what is there
        }
        done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    data.resize(done);
    return data;
}

} // namespace quillory
