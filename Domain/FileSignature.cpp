// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSignature.h"

#include "InputOrigins.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace quillory {

namespace {

// Builds a file's identity from statx facts, either those InputOrigins holds for a worker's copy
// or those read from the path itself. Both routes end in signatureOf, so signatures of the same
// object compare equal whichever way they were made.
FileSignature signatureOf(const struct statx& info) {
    FileSignature signature{static_cast<std::int64_t>(makedev(info.stx_dev_major, info.stx_dev_minor)),
                            static_cast<std::uint64_t>(info.stx_ino), std::nullopt};
    // The kernel sets this bit in the returned mask only when it filled in the birth time; without
    // the test a zero time would pass for a recorded one.
    if ((info.stx_mask & STATX_BTIME) != 0) {
        signature.birthNanoseconds =
            static_cast<std::int64_t>(info.stx_btime.tv_sec) * 1'000'000'000 + info.stx_btime.tv_nsec;
    }
    return signature;
}

} // namespace

std::optional<FileSignature> FileSignature::of(const std::filesystem::path& path) {
    // In the engine worker, a copy of an input stands for the user's file.
    if (const auto origin = InputOrigins::of(path)) {
        return signatureOf(origin->facts);
    }
    struct statx info {};
    if (path.empty() ||
        ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &info) != 0) {
        return std::nullopt;
    }
    return signatureOf(info);
}

} // namespace quillory
