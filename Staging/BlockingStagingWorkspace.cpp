// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockingStagingWorkspace.h"

#include "CancellableWork.h"
#include "PrivateFiles.h"
#include "QuilloryError.h"
#include "Uuid.h"
#include "WorkFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory {
namespace {

// Sessions are one or two levels deep; anything deeper than this adds nothing to a session's size, which
// keeps a hostile tree from exhausting descriptors or the stack.
constexpr int kMaxSizeDepth = 64;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// A folder only we can enter, for when there is no cache folder. A pre-existing entry of that name must be a
// real folder owned by us (not a link someone planted); otherwise a fresh randomly named one is made.
std::filesystem::path privateTemporaryFolder() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    const std::filesystem::path preferred = base / ("quillory-" + std::to_string(::geteuid()));
    if (::mkdir(preferred.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat info {};
        if (::lstat(preferred.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
            ::chmod(preferred.c_str(), 0700) == 0) {
            return preferred;
        }
    }
    std::string pattern = (base / "quillory-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
        return pattern;
    }
    return preferred; // unusable; making a session will report the failure
}

std::filesystem::path cacheFolder() {
    const std::string cacheHome = environment("XDG_CACHE_HOME");
    if (!cacheHome.empty() && cacheHome.front() == '/') {
        return cacheHome;
    }
    const std::string home = environment("HOME");
    if (!home.empty() && home.front() == '/') {
        return std::filesystem::path(home) / ".cache";
    }
    return privateTemporaryFolder();
}

class Directory {
public:
    explicit Directory(int fd) : dir_(fd >= 0 ? ::fdopendir(fd) : nullptr) {
        if (dir_ == nullptr && fd >= 0) {
            ::close(fd);
        }
    }
    ~Directory() {
        if (dir_ != nullptr) {
            ::closedir(dir_);
        }
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    [[nodiscard]] bool isOpen() const { return dir_ != nullptr; }
    [[nodiscard]] int fd() const { return ::dirfd(dir_); }
    dirent* next() { return ::readdir(dir_); }

private:
    DIR* dir_;
};

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Allocated bytes of everything below the folder open at `fd` (which this takes over), without following
// links. The work folders directly inside it are collected into `workFolders` (names), when given.
std::int64_t directoryByteSize(int fd, int depth, std::vector<std::string>* workFolders = nullptr) {
    Directory directory(fd);
    if (!directory.isOpen()) {
        return 0;
    }
    std::int64_t total = 0;
    while (dirent* entry = directory.next()) {
        if (isDotOrDotDot(entry->d_name)) {
            continue;
        }
        struct stat info {};
        if (::fstatat(directory.fd(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        total += static_cast<std::int64_t>(info.st_blocks) * 512;
        if (workFolders != nullptr && S_ISDIR(info.st_mode) && WorkFolder::isWorkFolderName(entry->d_name)) {
            workFolders->emplace_back(entry->d_name);
        }
        if (S_ISDIR(info.st_mode) && depth < kMaxSizeDepth) {
            const int child =
                ::openat(directory.fd(), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                total += directoryByteSize(child, depth + 1);
            }
        }
    }
    return total;
}

Date dateFrom(const timespec& time) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(time.tv_sec) +
                                                           std::chrono::nanoseconds(time.tv_nsec)));
}

} // namespace

std::filesystem::path
BlockingStagingWorkspace::defaultRoot(const std::optional<std::string>& bundleIdentifier) {
    const std::filesystem::path base = cacheFolder();
    // Under Flatpak the cache folder is already the application's own.
    const bool sandboxed = std::getenv("FLATPAK_ID") != nullptr;
    if (sandboxed || !bundleIdentifier || bundleIdentifier->empty()) {
        return base / "Staging";
    }
    return base / *bundleIdentifier / "Staging";
}

BlockingStagingWorkspace::BlockingStagingWorkspace(std::filesystem::path root,
                                                   StagingGarbageCollector collector, Scheduler& scheduler,
                                                   Executor& pool)
    : root_(standardizedPath(root)), collector_(collector), scheduler_(scheduler), pool_(pool),
      state_(std::make_shared<State>()) {}

bool BlockingStagingWorkspace::isInside(const std::filesystem::path& root,
                                        const std::filesystem::path& standardized) {
    const std::string prefix = root.string() + "/";
    const std::string path = standardized.string();
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

std::optional<std::filesystem::path>
BlockingStagingWorkspace::detach(State& state, const std::filesystem::path& root,
                                 const std::filesystem::path& standardized) {
    if (!isInside(root, standardized)) {
        return std::nullopt;
    }
    // A call still at work in the folder keeps it (a worker finishing a job whose card went away).
    if (WorkFolder::holdsOwnedWorkFolder(standardized)) {
        return std::nullopt;
    }
    const std::filesystem::path detached = root / (std::string(kDeletingPrefix) + Uuid::random().text());
    std::lock_guard lock(state.mutex);
    if (state.protectionCounts.count(standardized) != 0) {
        return std::nullopt; // protected again: re-protection wins
    }
    // One rename under the lock: the decision and the folder leaving the root are a single step.
    if (::rename(standardized.c_str(), detached.c_str()) == 0) {
        return detached;
    }
    if (errno == ENOENT) {
        return std::nullopt;
    }
    // It can't be moved aside (a folder further down, a foreign file system): removed where it lies.
    return standardized;
}

std::optional<std::filesystem::path>
BlockingStagingWorkspace::detachIfUnprotected(const std::filesystem::path& folder) {
    return detach(*state_, root_, standardizedPath(folder));
}

void BlockingStagingWorkspace::removeDetached(const std::filesystem::path& detached) {
    // A work folder that came to life between the check and the detaching keeps the whole tree until its
    // owner has gone; the next collection removes it then (it lies under the deleting prefix).
    if (WorkFolder::holdsOwnedWorkFolder(detached)) {
        return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(detached, ignored); // removes links themselves, never what they point to
}

bool BlockingStagingWorkspace::deleteIfUnprotected(const std::filesystem::path& folder) {
    const std::optional<std::filesystem::path> detached = detachIfUnprotected(folder);
    if (!detached) {
        return false;
    }
    removeDetached(*detached);
    return true;
}

std::filesystem::path BlockingStagingWorkspace::makeSessionDirectory() {
    const std::filesystem::path session = root_ / Uuid::random().text();
    int failure = PrivateFiles::createFolders(root_);
    if (failure == 0 && ::mkdir(session.c_str(), PrivateFiles::kFolderMode) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        throw QuilloryError::outputWriteFailed(session.filename().string(), failure);
    }
    protect(session);
    return session;
}

void BlockingStagingWorkspace::touch(const std::filesystem::path& session) {
    (void)::utimensat(AT_FDCWD, session.c_str(), nullptr, 0);
}

void BlockingStagingWorkspace::setPinned(bool pinned, const std::filesystem::path& session) {
    const std::filesystem::path marker = session / pinMarkerName;
    if (pinned) {
        const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                              PrivateFiles::kFileMode);
        if (fd >= 0) {
            ::close(fd);
        }
    } else {
        (void)::unlink(marker.c_str());
    }
}

void BlockingStagingWorkspace::protect(const std::filesystem::path& folder) {
    std::lock_guard lock(state_->mutex);
    ++state_->protectionCounts[standardizedPath(folder)];
}

void BlockingStagingWorkspace::unprotect(const std::filesystem::path& folder) {
    const std::filesystem::path standardized = standardizedPath(folder);
    bool released = false;
    {
        std::lock_guard lock(state_->mutex);
        const auto count = state_->protectionCounts.find(standardized);
        if (count != state_->protectionCounts.end() && --count->second <= 0) {
            state_->protectionCounts.erase(count);
            released = state_->releasedButProtected.erase(standardized) != 0;
        }
    }
    if (released) {
        // Its card went while other files of the island kept it; the last of them has gone now.
        deleteAfterDragDelay(standardized, true);
    }
}

bool BlockingStagingWorkspace::isProtected(const std::filesystem::path& folder) const {
    return protectionCount(folder) > 0;
}

int BlockingStagingWorkspace::protectionCount(const std::filesystem::path& folder) const {
    std::lock_guard lock(state_->mutex);
    const auto count = state_->protectionCounts.find(standardizedPath(folder));
    return count == state_->protectionCounts.end() ? 0 : count->second;
}

std::set<std::filesystem::path> BlockingStagingWorkspace::protectedNow() const {
    std::set<std::filesystem::path> folders;
    std::lock_guard lock(state_->mutex);
    for (const auto& entry : state_->protectionCounts) {
        folders.insert(entry.first);
    }
    return folders;
}

void BlockingStagingWorkspace::release(const std::filesystem::path& folder, bool deferForDrag) {
    const std::filesystem::path standardized = standardizedPath(folder);
    unprotect(standardized);
    if (!isInsideRoot(standardized)) {
        return;
    }
    deleteAfterDragDelay(standardized, deferForDrag);
}

void BlockingStagingWorkspace::deleteAfterDragDelay(const std::filesystem::path& standardized,
                                                    bool deferForDrag) {
    const auto rememberIfKept = [](State& state, const std::filesystem::path& folder) {
        std::lock_guard lock(state.mutex);
        if (state.protectionCounts.count(folder) != 0) {
            state.releasedButProtected.insert(folder);
        }
    };
    if (!deferForDrag) {
        if (!deleteIfUnprotected(standardized)) {
            rememberIfKept(*state_, standardized);
        }
        return;
    }
    // The card's files may still be on their way into another program: keep them a while, and keep them for
    // good if the folder is taken into use again meanwhile. The decision is made when the delay has passed,
    // on a pool thread: a large session takes a while to delete, and the timer only hands the work over.
    std::weak_ptr<State> weakState = state_;
    Executor& pool = pool_;
    scheduler_.schedule(dragReleaseDelay, [weakState, standardized, root = root_, &pool, rememberIfKept] {
        runDetachedCancellable<bool>(
            pool, {},
            [weakState, standardized, root, rememberIfKept](std::stop_token) {
                const std::shared_ptr<State> state = weakState.lock();
                if (!state) {
                    return false; // the workspace is gone, and with it whoever could protect the folder
                }
                const std::optional<std::filesystem::path> detached = detach(*state, root, standardized);
                if (detached) {
                    removeDetached(*detached);
                } else {
                    rememberIfKept(*state, standardized);
                }
                return detached.has_value();
            },
            [](Outcome<bool>) {});
    });
}

std::vector<StagingSessionEntry> BlockingStagingWorkspace::scanSessions() const {
    return scanSessions(nullptr);
}

std::vector<StagingSessionEntry>
BlockingStagingWorkspace::scanSessions(std::vector<std::filesystem::path>* workFolders) const {
    std::vector<StagingSessionEntry> entries;
    // The root itself must be a real folder that belongs to us: a link or a foreign folder in its place is
    // never scanned, so never collected.
    const int rootFD = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rootFD < 0) {
        return entries;
    }
    struct stat rootInfo {};
    if (::fstat(rootFD, &rootInfo) != 0 || rootInfo.st_uid != ::geteuid()) {
        ::close(rootFD);
        return entries;
    }
    Directory directory(rootFD);
    if (!directory.isOpen()) {
        return entries;
    }
    while (dirent* entry = directory.next()) {
        if (entry->d_name[0] == '.') {
            continue; // hidden entries, "." and ".."
        }
        struct stat info {};
        if (::fstatat(directory.fd(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(info.st_mode)) {
            continue;
        }
        const int sessionFD =
            ::openat(directory.fd(), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sessionFD < 0) {
            // Unreadable: still a session, weighed at 0 bytes and unpinned as far as we can tell.
            entries.push_back({root_ / entry->d_name, dateFrom(info.st_mtim), 0, false});
            continue;
        }
        struct stat marker {};
        const bool pinned = ::fstatat(sessionFD, pinMarkerName, &marker, AT_SYMLINK_NOFOLLOW) == 0;
        std::vector<std::string> workNames;
        const std::int64_t bytes =
            directoryByteSize(sessionFD, 1, workFolders != nullptr ? &workNames : nullptr);
        for (const auto& name : workNames) {
            workFolders->push_back(root_ / entry->d_name / name);
        }
        entries.push_back({root_ / entry->d_name, dateFrom(info.st_mtim), bytes, pinned});
    }
    return entries;
}

void BlockingStagingWorkspace::removeInterruptedDeletions() const {
    const int rootFD = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rootFD < 0) {
        return;
    }
    std::vector<std::filesystem::path> leftovers;
    {
        Directory directory(rootFD);
        if (!directory.isOpen()) {
            return;
        }
        const std::string prefix = kDeletingPrefix;
        while (dirent* entry = directory.next()) {
            if (std::string(entry->d_name).rfind(prefix, 0) == 0) {
                leftovers.push_back(root_ / entry->d_name);
            }
        }
    }
    for (const auto& leftover : leftovers) {
        removeDetached(leftover);
    }
}

std::vector<std::filesystem::path> BlockingStagingWorkspace::removeAbandonedWorkFolders() const {
    std::vector<std::filesystem::path> removed;
    const int rootFD = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rootFD < 0) {
        return removed;
    }
    std::vector<std::filesystem::path> folders;
    {
        Directory directory(rootFD);
        if (!directory.isOpen()) {
            return removed;
        }
        while (dirent* entry = directory.next()) {
            struct stat info {};
            if (entry->d_name[0] != '.' &&
                ::fstatat(directory.fd(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(info.st_mode)) {
                folders.push_back(root_ / entry->d_name);
            }
        }
    }
    for (const auto& folder : folders) {
        std::vector<std::filesystem::path> gone = WorkFolder::removeAbandoned(folder);
        removed.insert(removed.end(), gone.begin(), gone.end());
    }
    return removed;
}

std::vector<std::filesystem::path> BlockingStagingWorkspace::collectGarbage(Date now) {
    removeInterruptedDeletions();
    // The scan that weighs the sessions finds the work folders too; the abandoned ones go, and the sizes
    // are taken again only when something went.
    std::vector<std::filesystem::path> workFolders;
    std::vector<StagingSessionEntry> entries = scanSessions(&workFolders);
    bool removedAny = false;
    for (const auto& work : workFolders) {
        removedAny |= WorkFolder::removeIfAbandoned(work);
    }
    if (removedAny) {
        entries = scanSessions();
    }
    std::vector<std::filesystem::path> victims = collector_.sessionsToDelete(entries, now, protectedNow());
    for (const auto& victim : victims) {
        // A folder taken into use since the scan stays.
        (void)deleteIfUnprotected(victim);
    }
    return victims;
}

} // namespace quillory
