// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrivateFiles.h"

#include "FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

namespace quillory::PrivateFiles {
namespace {

constexpr int kNoUmaskKept = -1;
std::atomic<int> keptUmask{kNoUmaskKept};

// This process's umask, read without changing it (umask() can only be read by setting it, which would race
// with other threads creating files). The usual 022 where /proc doesn't tell.
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            try {
                return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
            } catch (...) {
                break;
            }
        }
    }
    return 022;
}

bool isFolder(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

mode_t resultFileMode() {
    const int kept = keptUmask.load();
    const mode_t umask = kept == kNoUmaskKept ? currentUmask() : static_cast<mode_t>(kept);
    return 0666 & ~umask;
}

void keepUserUmask(mode_t umask) {
    keptUmask.store(static_cast<int>(umask & 0777));
}

int createFolders(const std::filesystem::path& folder) {
    if (folder.empty()) {
        return ENOENT;
    }
    // The missing folders, innermost first; what exists is never touched.
    std::vector<std::filesystem::path> missing;
    std::filesystem::path current = folder;
    while (!current.empty()) {
        struct stat info {};
        if (::stat(current.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                return ENOTDIR;
            }
            break;
        }
        if (errno != ENOENT) {
            return errno;
        }
        missing.push_back(current);
        const std::filesystem::path parent = current.parent_path();
        if (parent == current) {
            break;
        }
        current = parent;
    }
    for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
        if (::mkdir(made->c_str(), kFolderMode) != 0 && !(errno == EEXIST && isFolder(*made))) {
            return errno;
        }
    }
    return 0;
}

int writeNewFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes, mode_t mode) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        return errno;
    }
    // The umask narrows the mode open() gives (the worker's is 077): a result's mode is set explicitly.
    int failure = mode != kFileMode && ::fchmod(fd, mode) != 0 ? errno : 0;
    if (failure == 0) {
        failure = writeAll(fd, bytes);
    }
    // A full disk may show only here: the last blocks are allocated when the file is closed on some volumes.
    if (::close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure != 0) {
        ::unlink(file.c_str());
    }
    return failure;
}

int setFileMode(const std::filesystem::path& file, mode_t mode) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    struct stat info {};
    int failure = 0;
    if (::fstat(fd, &info) != 0) {
        failure = errno;
    } else if (!S_ISREG(info.st_mode)) {
        failure = EINVAL;
    } else if ((info.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) {
        failure = errno;
    }
    ::close(fd);
    return failure;
}

} // namespace quillory::PrivateFiles
