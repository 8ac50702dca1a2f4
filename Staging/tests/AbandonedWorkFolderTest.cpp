// SPDX-License-Identifier: GPL-3.0-or-later
// Work folders left by a process killed mid-run go with the next sweep; a work folder whose owner still
// runs is never removed, neither by the sweep nor with its session by the garbage collection.
#include "BlockingStagingWorkspace.h"
#include "BoundedWait.h"
#include "TestFolder.h"
#include "WorkFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillory;
using test::TestFolder;

namespace {

// Another process that makes a work folder in `parent`, writes into it and waits to be killed, the way an
// engine worker dies in the middle of a video.
class OwnerProcess {
public:
    explicit OwnerProcess(const std::filesystem::path& parent) {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            std::string line = "\n";
            try {
                const WorkFolder workFolder = WorkFolder::create(parent);
                std::ofstream(workFolder.path() / "half-written.mp4") << std::string(100'000, 'v');
                line = workFolder.path().string() + "\n";
                [[maybe_unused]] const ssize_t written = ::write(fds[1], line.data(), line.size());
                for (;;) {
                    ::pause();
                }
            } catch (...) {
                [[maybe_unused]] const ssize_t written = ::write(fds[1], line.data(), line.size());
                ::_exit(1);
            }
        }
        ::close(fds[1]);
        std::string received;
        const auto deadline = std::chrono::steady_clock::now() + test::kWaitLimit;
        while (received.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{fds[0], POLLIN, 0};
            if (::poll(&ready, 1, 100) > 0) {
                char buffer[512];
                const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
                if (got <= 0) {
                    break;
                }
                received.append(buffer, static_cast<std::size_t>(got));
            }
        }
        ::close(fds[0]);
        folder_ = received.substr(0, received.find('\n'));
        EXPECT_FALSE(folder_.empty()) << "the owner made no work folder";
    }
    ~OwnerProcess() { kill(); }
    OwnerProcess(const OwnerProcess&) = delete;
    OwnerProcess& operator=(const OwnerProcess&) = delete;

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

    // SIGKILL, as a crash or the out-of-memory killer ends it; returns once the process is gone.
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    std::filesystem::path folder_;
};

class AbandonedWorkFolders : public ::testing::Test {
protected:
    TestFolder folder;
    ManualScheduler scheduler;
    ManualExecutor pool;
    BlockingStagingWorkspace workspace{folder / "Staging", StagingGarbageCollector::standard(), scheduler,
                                       pool};
};

TEST_F(AbandonedWorkFolders, AKilledOwnersFolderGoesALivingOwnersStays) {
    const auto session = workspace.makeSessionDirectory();
    OwnerProcess killed(session);
    OwnerProcess living(session);
    const WorkFolder ours = WorkFolder::create(session); // owned by this very process
    // What an older version left: a work folder that never had an owner's lock.
    std::filesystem::create_directory(session / (std::string(WorkFolder::kPrefix) + "OLD"));
    ASSERT_TRUE(std::filesystem::exists(killed.folder() / "half-written.mp4"));

    EXPECT_EQ(workspace.removeAbandonedWorkFolders(),
              std::vector<std::filesystem::path>{session / (std::string(WorkFolder::kPrefix) + "OLD")});
    EXPECT_TRUE(std::filesystem::exists(killed.folder())) << "its owner still runs";

    killed.kill();
    EXPECT_EQ(workspace.removeAbandonedWorkFolders(), std::vector<std::filesystem::path>{killed.folder()});
    EXPECT_FALSE(std::filesystem::exists(killed.folder()));
    EXPECT_TRUE(std::filesystem::exists(living.folder() / "half-written.mp4"));
    EXPECT_TRUE(std::filesystem::exists(ours.path()));
    EXPECT_TRUE(std::filesystem::exists(session)) << "only the work folder goes, not its session";
}

// The collection deletes a session the policy chooses only when nobody works in it any more; the start
// sweep (a collection) removes what the killed process left in the sessions it keeps.
TEST_F(AbandonedWorkFolders, CollectionSparesSessionsWhereAnOwnerLives) {
    const auto busy = workspace.makeSessionDirectory();
    const auto kept = workspace.makeSessionDirectory();
    OwnerProcess living(busy); // its card is gone (unprotected below), but a worker still finishes there
    OwnerProcess killed(kept);
    killed.kill();

    BlockingStagingWorkspace strict(folder / "Staging", {0, 0, 0}, scheduler, pool);
    strict.protect(kept);
    (void)strict.collectGarbage(std::chrono::system_clock::now() + std::chrono::hours(48));
    EXPECT_TRUE(std::filesystem::exists(living.folder() / "half-written.mp4"));
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_FALSE(std::filesystem::exists(killed.folder()));

    living.kill();
    (void)strict.collectGarbage(std::chrono::system_clock::now() + std::chrono::hours(48));
    EXPECT_FALSE(std::filesystem::exists(busy));
}

// A session detached for deletion while an owner works in it keeps that folder until the owner is gone.
TEST_F(AbandonedWorkFolders, ADetachedTreeWaitsForItsOwner) {
    const auto session = workspace.makeSessionDirectory();
    OwnerProcess living(session);
    const auto detached = folder / "Staging" / (std::string(BlockingStagingWorkspace::kDeletingPrefix) + "X");
    std::filesystem::rename(session, detached);
    BlockingStagingWorkspace::removeDetached(detached);
    EXPECT_TRUE(std::filesystem::exists(detached));
    living.kill();
    BlockingStagingWorkspace::removeDetached(detached);
    EXPECT_FALSE(std::filesystem::exists(detached));
}

// Work folders are private and go with their owner.
TEST(WorkFolder, PrivateAndRemovedWithItsOwner) {
    const TestFolder folder;
    std::filesystem::path made;
    {
        const WorkFolder workFolder = WorkFolder::create(folder.path());
        made = workFolder.path();
        struct stat info {};
        ASSERT_EQ(::stat(made.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_TRUE(WorkFolder::isWorkFolderName(made.filename().string()));
        EXPECT_TRUE(WorkFolder::holdsOwnedWorkFolder(folder.path()));
        std::ofstream(made / "staged.pdf") << "x";
    }
    EXPECT_FALSE(std::filesystem::exists(made));
    EXPECT_FALSE(WorkFolder::holdsOwnedWorkFolder(folder.path()));
}

} // namespace
