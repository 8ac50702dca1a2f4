// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempFolder.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory::testing {
namespace {

// Gives tests throwaway folders, whole-file reads and writes, and a folder that can be locked
// against changes. Locking first tries the inode's immutable flag through this helper, then mode
// bits, and the recorded mode decides what unlock() undoes. A LockedFolder must be unlocked or
// destroyed before the TempFolder around it, since remove_all cannot empty an immutable folder and
// its error is dropped.
bool setImmutable(const std::filesystem::path& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    // SETFLAGS replaces the whole set, so the current flags are read first and only the immutable
    // bit changes.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

} // namespace

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillory-rename-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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
    // Makes a second call do nothing, such as the destructor's after an explicit unlock().
    mode_ = Mode::none;
}

} // namespace quillory::testing
