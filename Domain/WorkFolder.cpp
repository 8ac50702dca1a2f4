// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkFolder.h"

#include "PathFacts.h"
#include "PrivateFiles.h"
#include "QuilloryError.h"
#include "Uuid.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace quillory {
namespace {

// A fresh folder can be taken by a sweep between its creation and its lock; then another one is made.
// Reaching this many means something else is wrong.
constexpr int kCreationAttempts = 8;

int openFolder(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The work folders directly inside `folder` (names only; links and files skipped).
std::vector<std::filesystem::path> workFoldersIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        return found;
    }
    while (const dirent* entry = ::readdir(directory)) {
        if (!WorkFolder::isWorkFolderName(entry->d_name)) {
            continue;
        }
        struct stat info {};
        if (::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(info.st_mode)) {
            found.push_back(folder / entry->d_name);
        }
    }
    ::closedir(directory);
    return found;
}

// The work folders this process owns, for removeAllOwnedByThisProcess. Never destroyed: a program may end
// through quick_exit with calls still holding their folders.
struct OwnedFolders {
    std::mutex mutex;
    std::set<std::filesystem::path> paths;
};

OwnedFolders& ownedFolders() {
    static OwnedFolders& owned = *new OwnedFolders;
    return owned;
}

} // namespace

std::vector<std::filesystem::path> WorkFolder::removeAllOwnedByThisProcess() {
    OwnedFolders& owned = ownedFolders();
    std::lock_guard lock(owned.mutex);
    std::vector<std::filesystem::path> removed(owned.paths.begin(), owned.paths.end());
    for (const auto& path : removed) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    owned.paths.clear();
    return removed;
}

bool WorkFolder::isWorkFolderName(std::string_view name) {
    const std::string_view prefix = kPrefix;
    return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix;
}

WorkFolder WorkFolder::create(const std::filesystem::path& outputDirectory) {
    int failure = EEXIST;
    for (int attempt = 0; attempt < kCreationAttempts; ++attempt) {
        std::filesystem::path path = outputDirectory / (std::string(kPrefix) + Uuid::random().text());
        if (::mkdir(path.c_str(), PrivateFiles::kFolderMode) != 0) {
            failure = errno;
            if (failure == EEXIST) {
                continue;
            }
            break;
        }
        const int lock = openFolder(path);
        if (lock < 0) {
            failure = errno; // removed by a sweep already (ENOENT): try another name
            continue;
        }
        // A sweep or a check may hold the lock for a moment. Once it is ours, a folder without links left was
        // removed by a sweep in between: then a fresh one is made.
        int locked = 0;
        while ((locked = ::flock(lock, LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat info {};
        if (locked == 0 && ::fstat(lock, &info) == 0 && info.st_nlink > 0) {
            OwnedFolders& owned = ownedFolders();
            std::lock_guard registry(owned.mutex);
            owned.paths.insert(path);
            return WorkFolder(std::move(path), lock);
        }
        failure = locked == 0 ? ENOENT : errno;
        ::close(lock);
    }
    throw QuilloryError::outputWriteFailed(lastComponent(outputDirectory), failure);
}

WorkFolder::WorkFolder(WorkFolder&& other) noexcept
    : path_(std::move(other.path_)), lock_(std::exchange(other.lock_, -1)) {}

WorkFolder::~WorkFolder() {
    if (lock_ < 0) {
        return;
    }
    {
        OwnedFolders& owned = ownedFolders();
        std::lock_guard registry(owned.mutex);
        owned.paths.erase(path_);
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored); // still holding the lock, so no sweep looks at it meanwhile
    ::close(lock_);
}

bool WorkFolder::removeIfAbandoned(const std::filesystem::path& workFolder) {
    const int lock = openFolder(workFolder);
    if (lock < 0) {
        return false;
    }
    // Removed while holding the lock: a creation that meets it sees the folder gone and makes another.
    const bool abandoned = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
    if (abandoned) {
        std::error_code ignored;
        std::filesystem::remove_all(workFolder, ignored);
    }
    ::close(lock);
    return abandoned;
}

std::vector<std::filesystem::path> WorkFolder::removeAbandoned(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> removed;
    for (const auto& workFolder : workFoldersIn(folder)) {
        if (removeIfAbandoned(workFolder)) {
            removed.push_back(workFolder);
        }
    }
    return removed;
}

bool WorkFolder::holdsOwnedWorkFolder(const std::filesystem::path& folder) {
    for (const auto& workFolder : workFoldersIn(folder)) {
        const int lock = openFolder(workFolder);
        if (lock < 0) {
            continue;
        }
        const bool owned = ::flock(lock, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(lock);
        if (owned) {
            return true;
        }
    }
    return false;
}

} // namespace quillory
