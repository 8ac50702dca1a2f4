// SPDX-License-Identifier: GPL-3.0-or-later
#include "LockedFolder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory::testing {
namespace {

// Locks a folder against changes to its entries for as long as a LockedFolder lives. The
// constructor tries the immutable attribute first, then permission bits, and records in mode_
// which one worked. unlock reads mode_ to undo exactly that step, and the destructor calls it.
bool setImmutable(const std::filesystem::path& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Changes one bit of the flags just read, so the folder's other attributes survive the
        // write.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

} // namespace

LockedFolder::LockedFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    if (setImmutable(folder_, true)) {
        mode_ = Mode::immutable;
    } else if (::geteuid() != 0 && ::chmod(folder_.c_str(), 0555) == 0) {
        mode_ = Mode::permissions;
    }
}

LockedFolder::~LockedFolder() { unlock(); }

void LockedFolder::unlock() {
    if (mode_ == Mode::immutable) {
        setImmutable(folder_, false);
    } else if (mode_ == Mode::permissions) {
        ::chmod(folder_.c_str(), 0755);
    }
    // Makes a second call harmless, as when the destructor runs after an explicit unlock.
    mode_ = Mode::none;
}

} // namespace quillory::testing
