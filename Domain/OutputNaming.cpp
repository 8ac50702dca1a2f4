// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputNaming.h"

#include "FileDescriptor.h"
#include "FileError.h"
#include "PathFacts.h"
#include "PrivateFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quillory::OutputNaming {
namespace {

// Picks free output names and puts files under them without replacing anything. The name search
// only looks, so the guarantee rests on the system calls that create the name: an exclusive
// rename, then a hard link, then a copy into a file opened with O_EXCL. A later way is tried only
// when the earlier one's errno suggests that the method, not the move, is at fault. Failures end
// in fail, which turns an errno into a FileError.
std::string nameFor(const std::string& stem, const std::string& extension) {
    return extension.empty() ? stem : stem + "." + extension;
}

[[noreturn]] void fail(int code, const std::filesystem::path& destination) {
    // An existing name gets its own code because callers take it as the sign to choose another
    // name and try again.
    if (code == EEXIST) {
        throw FileError(FileError::Code::fileWriteFileExists, destination, EEXIST);
    }
    // A code of 0 or less becomes EIO, so that the error thrown carries a real errno.
    throw FileError(FileError::Code::fileWriteUnknown, destination, code > 0 ? code : EIO);
}

// Errors that mean "this file system can't rename without replacing", not "the move is wrong". EXDEV: the
// two places are on different volumes, or a sandbox (Landlock's first version) refuses moves between folders.
bool isUnsupported(int code) {
    return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP || code == ENOTSUP || code == EXDEV;
}

// Returns 0 or the errno of the failure.
int copyContents(int from, int to) {
    for (;;) {
        // Null offsets make the call use and advance both descriptors' own positions, so each turn
        // goes on where the last one ended.
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (copied == 0) {
            return 0;
        }
        if (copied > 0) {
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        // These codes mean that the kernel or file system can't copy this pair in this way;
        // others, such as ENOSPC, would hit the fallback as well and are returned.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            return errno;
        }
        // Both positions already stand after whatever was copied, so the loop below continues from
        // there and repeats nothing.
        break; // fall back to read/write
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0) {
            return 0;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // A write may take less than it was offered: of 65,536 bytes read, a first write of 40,000
        // leaves 25,536 for the next turn.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            done += put;
        }
    }
}

int exclusiveRename(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

} // namespace

detail::FileSystemCalls& detail::fileSystemCalls() {
    // One table for the whole process, handed out by mutable reference: a replaced call stays in
    // force until it is put back.
    static FileSystemCalls calls{&exclusiveRename, &::link};
    return calls;
}

std::filesystem::path uniqueURL(const std::filesystem::path& folder, const std::string& stem,
                                const std::string& fileExtension) {
    std::filesystem::path candidate = folder / nameFor(stem, fileExtension);
    // Counting starts at 2 because the bare stem is the first name: with "a.png" and "a_2.png"
    // present, the result is "a_3.png".
    for (unsigned long n = 2; itemExists(candidate); ++n) {
        candidate = folder / nameFor(stem + "_" + std::to_string(n), fileExtension);
    }
    return candidate;
}

std::string outputStem(const std::filesystem::path& source, std::string_view suffix) {
    const std::string stem = source.stem().string();
    std::string safe;
    safe.reserve(stem.size() + suffix.size());
    for (std::size_t i = 0; i < stem.size(); ++i) {
        // Read as unsigned, because where char is signed the UTF-8 bytes from 0x80 up would be
        // negative, fail the 0x20 test below and vanish from the name.
        const auto byte = static_cast<unsigned char>(stem[i]);
        // C1 controls (U+0080...U+009F) are 0xC2 0x80...0x9F in UTF-8.
        const bool c1 = byte == 0xc2 && i + 1 < stem.size() &&
                        static_cast<unsigned char>(stem[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(stem[i + 1]) <= 0x9f;
        if (byte == '\n' || byte == '\r' || byte == '\t') {
            safe += '_';
        } else if (c1) {
            // Skips the second byte while the loop's own step passes the first, so the pair 0xC2
            // 0x85 goes whole and leaves no stray byte that would break the UTF-8.
            ++i;
        } else if (byte >= 0x20 && byte != 0x7f) {
            safe += stem[i];
        }
    }
    // For a stem of dots alone the search gives npos, which erases everything, and the suffix
    // becomes the whole stem.
    safe.erase(0, safe.find_first_not_of('.'));
    return safe + std::string(suffix);
}

std::filesystem::path derivedURL(const std::filesystem::path& source, const std::string& suffix,
                                 const std::string& fileExtension, const std::filesystem::path& folder) {
    return uniqueURL(folder, outputStem(source, suffix), fileExtension);
}

void copyWithoutOverwriting(const std::filesystem::path& source, const std::filesystem::path& destination) {
    FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (from.get() < 0) {
        fail(errno, destination);
    }
    struct stat info {};
    if (::fstat(from.get(), &info) != 0) {
        fail(errno, destination);
    }
    // Tested on the open descriptor, so the object checked is the one that gets copied, even if
    // the name changes hands meanwhile.
    if (!S_ISREG(info.st_mode)) {
        fail(EISDIR, destination);
    }
    FileDescriptor to(
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, PrivateFiles::kFileMode));
    if (to.get() < 0) {
        fail(errno, destination);
    }
    const mode_t mode = PrivateFiles::resultFileMode();
    // fchmod sets the mode exactly, whereas the mode given to open is cut by the umask; it is
    // skipped when both modes are the same.
    int error = mode != PrivateFiles::kFileMode && ::fchmod(to.get(), mode) != 0 ? errno : 0;
    if (error == 0) {
        error = copyContents(from.get(), to.get());
    }
    // close can report a write error that the file system held back, so its result counts before
    // the copy is taken as complete.
    if (error == 0 && ::close(to.release()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(destination.c_str()); // only the file this call created
        fail(error, destination);
    }
}

void moveWithoutOverwriting(const std::filesystem::path& source, const std::filesystem::path& destination) {
    if (source.empty() || destination.empty()) {
        fail(EINVAL, destination);
    }
    if (detail::fileSystemCalls().exclusiveRename(source.c_str(), destination.c_str()) == 0) {
        return;
    }
    // Saved at once, since later calls may overwrite errno.
    const int renameError = errno;
    if (!isUnsupported(renameError)) {
        fail(renameError, destination);
    }
    // No exclusive rename here: a hard link is just as atomic and refuses an existing name.
    if (detail::fileSystemCalls().hardLink(source.c_str(), destination.c_str()) == 0) {
        ::unlink(source.c_str());
        return;
    }
    const int linkError = errno;
    // A taken name, or a missing source or folder, would defeat the copy too. Other errors, such
    // as EPERM from a file system without hard links, go on to the copy.
    if (linkError == EEXIST || linkError == ENOENT) {
        fail(linkError, destination);
    }
    copyWithoutOverwriting(source, destination);
    ::unlink(source.c_str()); // a failure to remove the source leaves both files, as documented
}

} // namespace quillory::OutputNaming
