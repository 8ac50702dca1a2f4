// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenameExecution.h"

#include "FileError.h"
#include "FileSignature.h"
#include "OutputNaming.h"
#include "PathFacts.h"

#include <unicode/unistr.h>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace quillory {
namespace {

// Same folder and the same name once letter case is folded: renaming between the two spellings is a case
// change of one directory entry, not a move onto another entry.
bool isSameEntryIgnoringCase(const std::filesystem::path& first, const std::filesystem::path& second) {
    if (first.parent_path() != second.parent_path()) {
        return false;
    }
    icu::UnicodeString a = icu::UnicodeString::fromUTF8(lastComponent(first));
    icu::UnicodeString b = icu::UnicodeString::fromUTF8(lastComponent(second));
    return a.foldCase() == b.foldCase();
}

// True when the folder holds an entry spelled exactly like `path`'s name. On a case-sensitive volume two
// names that differ in case only can be two hard links of one file; a file with a single link can't be.
bool hasEntrySpelledExactly(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || info.st_nlink <= 1) {
        return false;
    }
    struct CloseFolder {
        void operator()(DIR* folder) const { ::closedir(folder); }
    };
    const std::unique_ptr<DIR, CloseFolder> folder(::opendir(path.parent_path().c_str()));
    if (!folder) {
        return true; // can't tell: count it as taken, never as renamed
    }
    const std::string name = path.filename().string();
    while (const dirent* entry = ::readdir(folder.get())) {
        if (name == entry->d_name) {
            return true;
        }
    }
    return false;
}

// Returns 0 or the errno of the failed rename.
int renameOnce(const std::filesystem::path& source, const std::filesystem::path& destination) {
    if (source.empty() || destination.empty()) {
        return EINVAL;
    }
    unsigned flags = RENAME_NOREPLACE;
    if (isSameFile(source, destination)) {
        if (!isSameEntryIgnoringCase(source, destination) || hasEntrySpelledExactly(destination)) {
            // Another hard link of the same file: rename() would report success and change nothing.
            return EEXIST;
        }
        flags = 0;
    }
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), flags) == 0) {
        return 0;
    }
    return errno;
}

} // namespace

RenameFileErrorCode renameErrorCode(int errorNumber) {
    switch (errorNumber) {
    case EPERM:
    case EACCES:
    case EROFS:
        return RenameFileErrorCode::fileWriteNoPermission;
    case ENOENT:
        return RenameFileErrorCode::fileNoSuchFile;
    case EEXIST:
        return RenameFileErrorCode::fileWriteFileExists;
    default:
        return RenameFileErrorCode::fileWriteUnknown;
    }
}

QuilloryError renameFailure(RenameFileErrorCode code, const std::filesystem::path& source,
                            const std::filesystem::path& destination, int posixCode) {
    switch (code) {
    case RenameFileErrorCode::fileNoSuchFile:
        return QuilloryError::renameSourceMissing(lastComponent(source));
    case RenameFileErrorCode::fileWriteNoPermission:
        return QuilloryError::renameAccessDenied(lastComponent(destination.parent_path()));
    case RenameFileErrorCode::fileWriteFileExists:
    case RenameFileErrorCode::fileWriteUnknown:
        break;
    }
    return QuilloryError::outputWriteFailed(lastComponent(destination), posixCode);
}

bool isSameFile(const std::filesystem::path& first, const std::filesystem::path& second) {
    const std::optional<FileSignature> a = FileSignature::of(first);
    const std::optional<FileSignature> b = FileSignature::of(second);
    return a && b && *a == *b;
}

std::filesystem::path renameExclusive(const std::filesystem::path& source,
                                      const std::optional<std::filesystem::path>& preferred,
                                      const DestinationMaker& fallback) {
    std::filesystem::path destination = preferred ? *preferred : fallback();
    for (int attempt = 1;; ++attempt) {
        const int error = renameOnce(source, destination);
        if (error == 0) {
            return destination;
        }
        const RenameFileErrorCode code = renameErrorCode(error);
        if (code == RenameFileErrorCode::fileWriteFileExists && attempt < kExclusiveAttempts) {
            destination = fallback();
            continue;
        }
        throw renameFailure(code, source, destination, error);
    }
}

std::filesystem::path copyExclusive(const std::filesystem::path& source, const DestinationMaker& makeDestination) {
    std::filesystem::path destination = makeDestination();
    for (int attempt = 1;; ++attempt) {
        try {
            // Creates the destination exclusively and removes it again when the copy fails part-way.
            OutputNaming::copyWithoutOverwriting(source, destination);
            return destination;
        } catch (const FileError& error) {
            const RenameFileErrorCode code = renameErrorCode(error.posixCode());
            if (code == RenameFileErrorCode::fileWriteFileExists && attempt < kExclusiveAttempts) {
                destination = makeDestination();
                continue;
            }
            throw renameFailure(code, source, destination, error.posixCode());
        }
    }
}

} // namespace quillory
