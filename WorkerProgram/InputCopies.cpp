// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputCopies.h"

#include "InputOrigins.h"
#include "QuilloryError.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace quillory {
namespace {

// Copies all of `from` (from its start, whatever its offset) to `to`. 0, or the errno of the failure;
// `readFailed` tells whose it was.
int copyContents(int from, int to, bool& readFailed) {
    // The three ways below are tried from cheapest to dearest, and a way that isn't available
    // falls through to the next. Only the fallback through memory reads and writes bytes in this
    // process.
    readFailed = false;
    // A clone covers the whole file in one step. Its errno is ignored whatever it was, since the
    // plain copy that follows works without it or reports the lasting failure itself.
    if (::ioctl(to, FICLONE, from) == 0) {
        return 0;
    }
    // Both loops share this offset. If the kernel copies 1 GiB and then refuses with EINVAL, `in`
    // is 1073741824 and the memory loop goes on from there. The output's own offset has moved
    // along with it, because a null offset was passed for `to`.
    loff_t in = 0;
    bool inKernel = true;
    while (inKernel) {
        const ssize_t copied = ::copy_file_range(from, &in, to, nullptr, std::size_t{1} << 30, 0);
        if (copied == 0) {
            return 0;
        }
        if (copied < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
                // One call reads and writes, so the side at fault is told from errno: these three
                // count as reading, anything else, such as ENOSPC, as writing.
                readFailed = errno == EIO || errno == EISDIR || errno == EBADF;
                return errno;
            }
            inKernel = false; // this pair of file systems can't: copy through memory from here on
        }
    }
    std::array<std::uint8_t, 1 << 16> buffer{};
    while (true) {
        const ssize_t read = ::pread(from, buffer.data(), buffer.size(), in);
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            readFailed = true;
            return errno;
        }
        if (read == 0) {
            return 0;
        }
        // Only the bytes just read are written, not the whole buffer, and `in` moves on once they
        // are all out.
        if (const int failure = writeAll(to, std::span(buffer.data(), static_cast<std::size_t>(read)));
            failure != 0) {
            return failure;
        }
        in += read;
    }
}

} // namespace

InputCopies InputCopies::make(const std::filesystem::path& root,
                              const std::vector<std::filesystem::path>& originals,
                              std::vector<FileDescriptor> files) {
    // Checked before the work folder is created, and needed because the loop uses one index for
    // both lists.
    if (originals.size() != files.size()) {
        throw std::invalid_argument("the inputs and their files don't match");
    }
    InputCopies copies(WorkFolder::create(root));
    for (std::size_t i = 0; i < originals.size(); ++i) {
        const std::filesystem::path& original = originals[i];
        const std::string name = original.filename().string();
        struct statx facts {};
        // Asks the open descriptor, not a path, so the facts belong to the very file that is
        // copied below.
        if (::statx(files[i].get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &facts) != 0 ||
            !S_ISREG(facts.stx_mode) || name.empty()) {
            throw QuilloryError::fileNotReadable(name);
        }
        // The index keeps equal names apart: two inputs called scan.pdf become 0/scan.pdf and
        // 1/scan.pdf.
        const std::filesystem::path folder = copies.folder_->path() / std::to_string(i);
        const std::filesystem::path copy = folder / original.filename();
        if (::mkdir(folder.c_str(), 0700) != 0) {
            throw QuilloryError::outputWriteFailed(name, errno);
        }
        // Mode 0400 binds later openings only; this descriptor can still write. O_EXCL makes an
        // existing file a failure, so nothing is overwritten.
        const FileDescriptor out(
            ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0400));
        if (!out) {
            throw QuilloryError::outputWriteFailed(name, errno);
        }
        bool readFailed = false;
        if (const int failure = copyContents(files[i].get(), out.get(), readFailed); failure != 0) {
            if (readFailed) {
                throw QuilloryError::fileNotReadable(name);
            }
            throw QuilloryError::outputWriteFailed(name, failure);
        }
        // The original's times, for whatever reads them from the file.
        const timespec times[2] = {{facts.stx_atime.tv_sec, facts.stx_atime.tv_nsec},
                                   {facts.stx_mtime.tv_sec, facts.stx_mtime.tv_nsec}};
        (void)::futimens(out.get(), times);
        files[i].reset(); // read: the worker keeps no file of the user's open
        InputOrigins::remember(copy, InputOrigins::Origin{original, facts});
        // The two lists grow together, as `originalOf` pairs them by index. If a later input
        // throws, the destructor of `copies` forgets the origins listed so far.
        copies.originals_.push_back(original);
        copies.copies_.push_back(copy);
    }
    return copies;
}

// The body runs before the members are destroyed, so the origins are forgotten while `folder_`
// still exists. An object that was moved from has an empty list and forgets nothing.
InputCopies::~InputCopies() {
    for (const auto& copy : copies_) {
        InputOrigins::forget(copy);
    }
}

std::filesystem::path InputCopies::originalOf(const std::filesystem::path& path) const {
    for (std::size_t i = 0; i < copies_.size(); ++i) {
        // Paths are compared element by element without touching the disk, so another spelling of
        // a copy's path, such as one with an extra "." in it, comes back unchanged.
        if (copies_[i] == path) {
            return originals_[i];
        }
    }
    return path;
}

} // namespace quillory
