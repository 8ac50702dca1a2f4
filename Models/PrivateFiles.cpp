// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrivateFiles.h"

#include "FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace quillory::PrivateFiles {
namespace {

// Creates folders and files for the user alone with plain system calls, handing back the errno
// value of the step that failed. Folder creation looks upwards for what exists, then creates
// downwards; file writing removes its file on failure; the mode change checks and alters one open
// descriptor. The calls share no state.
bool isFolder(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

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
    // Outermost first, because mkdir needs the parent: with only a present, a/b/c gives the list
    // a/b/c, a/b, walked backwards. EEXIST passes if another process made the folder meanwhile.
    for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
        if (::mkdir(made->c_str(), kFolderMode) != 0 && !(errno == EEXIST && isFolder(*made))) {
            return errno;
        }
    }
    return 0;
}

int writeNewFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        return errno;
    }
    int failure = writeAll(fd, bytes);
    // A full disk may show only here: the last blocks are allocated when the file is closed on some volumes.
    if (::close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    // O_EXCL made the open fail on a taken name, so a file that was there before never reaches
    // this unlink.
    if (failure != 0) {
        ::unlink(file.c_str());
    }
    return failure;
}

int makePrivate(const std::filesystem::path& file) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the type check below
    // then refuses it with EINVAL.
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
    } else if ((info.st_mode & 07777) != kFileMode && ::fchmod(fd, kFileMode) != 0) {
        failure = errno;
    }
    ::close(fd);
    return failure;
}

} // namespace quillory::PrivateFiles
