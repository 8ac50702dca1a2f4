// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockingStagingWorkspace.h"
#include "CaughtError.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sys/stat.h>
#include <sys/time.h>

using namespace quillory;
using test::TestFolder;

namespace {

// A fixed time makes the ages in the policy tests exact to the second and independent of the day
// they run.
const Date kNow = Date(std::chrono::seconds(1'800'000'000));

// Builds an entry last used `ageSeconds` before kNow. A negative age puts it in the future: -50
// gives kNow plus 50 s.
StagingSessionEntry entry(const std::string& name, double ageSeconds, std::int64_t bytes, bool pinned = false) {
    return {std::filesystem::path("/staging") / name,
            kNow - std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(ageSeconds)), bytes,
            pinned};
}

// Keeps the order of the URLs, so comparing the names checks the order of deletion as well as the
// choice.
std::vector<std::string> names(const std::vector<std::filesystem::path>& urls) {
    std::vector<std::string> result;
    for (const auto& url : urls) {
        result.push_back(url.filename().string());
    }
    return result;
}

// lutimes sets access and modification time alike and acts on a link itself, not on its target.
// Fractions of a second are cut off.
void setModificationTime(const std::filesystem::path& path, Date date) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
    const timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::lutimes(path.c_str(), times), 0);
}

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    // The old value is copied at once because the pointer from getenv may not survive the setenv
    // below. A null `value` removes the variable. The name is kept as a bare pointer, so it must
    // outlive the object, as a literal does.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // A variable that wasn't set before is removed again, not left empty. Two objects for the same
    // name unwind correctly because locals are destroyed in reverse order.
    ~ScopedEnvironment() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(StagingGarbageCollector, AgeThenLeastRecentlyUsed) {
    const auto standard = StagingGarbageCollector::standard();
    EXPECT_EQ(standard.maxAge, 86'400);
    EXPECT_EQ(standard.maxBytes, 524'288'000);
    EXPECT_EQ(standard.maxCount, 50);
    EXPECT_TRUE(standard.sessionsToDelete({}, kNow, {}).empty());

    // Exactly the maximum age stays; one second more goes; a future date never ages.
    EXPECT_EQ(names(standard.sessionsToDelete({entry("a", 86'400, 1), entry("b", 86'401, 1), entry("c", -50, 1)},
                                              kNow, {})),
              (std::vector<std::string>{"b"}));

    // Pinned and protected sessions stay whatever their age, but weigh on the count.
    std::vector<StagingSessionEntry> many;
    // The 60 pinned entries alone exceed the limit of 50. With the two below there are 62, and
    // "young" is the only one that may go, although 61 are left and still too many.
    for (int i = 0; i < 60; ++i) {
        many.push_back(entry("pinned" + std::to_string(i), 200'000, 1, true));
    }
    many.push_back(entry("young", 10, 1));
    many.push_back(entry("guarded", 300'000, 1));
    // The trailing slash is deliberate: as a plain path this differs from the entry's URL, so the
    // entry is spared only if both are compared in standardized form.
    EXPECT_EQ(names(standard.sessionsToDelete(many, kNow, {"/staging/guarded/"})),
              (std::vector<std::string>{"young"}));

    std::vector<StagingSessionEntry> fiftyOne;
    for (int i = 0; i < 51; ++i) {
        // The ages run from 1000 s for s0 down to 950 s for s50. One entry is over the limit of
        // 50, so just the oldest goes.
        fiftyOne.push_back(entry("s" + std::to_string(i), 1000 - i, 1));
    }
    EXPECT_EQ(names(standard.sessionsToDelete(fiftyOne, kNow, {})), (std::vector<std::string>{"s0"}));

    // Together these are 900'000'000 bytes against a limit of 524'288'000. Without "old"
    // 600'000'000 remain, still too many; without "mid" 300'000'000 remain, which fits. The result
    // is ordered by age, not by scan order.
    EXPECT_EQ(names(standard.sessionsToDelete(
                  {entry("new", 10, 300'000'000), entry("old", 30, 300'000'000), entry("mid", 20, 300'000'000)},
                  kNow, {})),
              (std::vector<std::string>{"old", "mid"}));

    // Equal ages: the first in scan order goes; aged entries come first in the result.
    StagingGarbageCollector tight{86'400, 1'000, 1};
    // "z" is past 86'400 s and goes first although it was scanned last. That leaves two entries
    // for a limit of one, and of the equally old "x" and "y" the one scanned first goes.
    EXPECT_EQ(names(tight.sessionsToDelete({entry("x", 5, 1), entry("y", 5, 1), entry("z", 90'000, 1)}, kNow, {})),
              (std::vector<std::string>{"z", "x"}));
    // Within both limits nothing more goes.
    EXPECT_TRUE(standard.sessionsToDelete({entry("a", 100, 10), entry("b", 200, 10)}, kNow, {}).empty());
    // Over the limits with only pinned or protected left: nothing is deleted.
    EXPECT_TRUE(tight.sessionsToDelete({entry("p", 5, 5000, true), entry("q", 6, 5000)}, kNow, {"/staging/q"})
                    .empty());
}

TEST(StagingGarbageCollector, InboxAndDemoGoOnlyByAge) {
    StagingGarbageCollector tight{86'400, 1'000, 1};
    // Both limits are exceeded, yet "s" goes although it is the youngest, because the two older
    // folders are no candidates for size or count. What is left is still over the limits.
    EXPECT_EQ(names(tight.sessionsToDelete({entry("Inbox", 50, 5000), entry("Demo", 40, 5000), entry("s", 1, 1)},
                                           kNow, {})),
              (std::vector<std::string>{"s"}));
    // At 90'000 s the folder is past the maximum age of 86'400 s, and then its name no longer
    // spares it.
    EXPECT_EQ(names(tight.sessionsToDelete({entry("Inbox", 90'000, 5000)}, kNow, {})),
              (std::vector<std::string>{"Inbox"}));
}

TEST(StagingWorkspace, DefaultRootFollowsTheCacheFolderAndSandbox) {
    ScopedEnvironment cache("XDG_CACHE_HOME", "/home/u/.cache");
    // Unset explicitly, so that the first checks give the same result when the tests themselves
    // run inside a Flatpak sandbox.
    ScopedEnvironment flatpak("FLATPAK_ID", nullptr);
    EXPECT_EQ(BlockingStagingWorkspace::defaultRoot("app.quillory.Quillory"),
              "/home/u/.cache/app.quillory.Quillory/Staging");
    EXPECT_EQ(BlockingStagingWorkspace::defaultRoot(std::nullopt), "/home/u/.cache/Staging");
    // Inside Flatpak the cache folder already belongs to one application, so the identifier isn't
    // added a second time.
    ScopedEnvironment sandboxed("FLATPAK_ID", "app.quillory.Quillory");
    EXPECT_EQ(BlockingStagingWorkspace::defaultRoot("app.quillory.Quillory"), "/home/u/.cache/Staging");
}

TEST(StagingWorkspace, WithoutACacheFolderTheRootIsPrivate) {
    const TestFolder temp;
    // The fallback is looked for in the temporary folder. Pointing TMPDIR at the test's own folder
    // lets the test plant a link there and check where the root ends up.
    ScopedEnvironment tmpdir("TMPDIR", temp.path().c_str());
    ScopedEnvironment cache("XDG_CACHE_HOME", nullptr);
    // With HOME gone as well as XDG_CACHE_HOME, no cache folder can be derived and the fallback
    // has to be used.
    ScopedEnvironment home("HOME", nullptr);
    // Someone else's link where our folder would be is not taken over.
    const auto planted = temp / ("quillory-" + std::to_string(::geteuid()));
    std::filesystem::create_directory(temp / "victim");
    std::filesystem::create_directory_symlink(temp / "victim", planted);

    const auto root = BlockingStagingWorkspace::defaultRoot("app.quillory.Quillory");
    // The root ends in the identifier and "Staging", so the private folder is two levels up.
    const auto base = root.parent_path().parent_path();
    EXPECT_NE(base, planted);
    EXPECT_EQ(base.parent_path(), temp.path());
    struct stat info {};
    // lstat looks at the entry itself. With stat, a link to a folder would pass the directory
    // check below.
    ASSERT_EQ(::lstat(base.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The workspace is declared last because it is built on the folder, the scheduler and the pool: it
// is made after them and destroyed before them. Deferred work runs only when a test moves the
// scheduler and drains the pool.
class Workspace : public ::testing::Test {
protected:
    TestFolder folder;
    ManualScheduler scheduler;
    ManualExecutor pool;
    BlockingStagingWorkspace workspace{folder / "Staging", StagingGarbageCollector::standard(), scheduler,
                                       pool};
};

TEST_F(Workspace, SessionsAreFreshProtectedFolders) {
    const auto first = workspace.makeSessionDirectory();
    const auto second = workspace.makeSessionDirectory();
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), folder / "Staging");
    // A UUID in text form has 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(first.filename().string().size(), 36u);
    EXPECT_TRUE(std::filesystem::is_directory(first));
    EXPECT_TRUE(workspace.isProtected(first));
    // Another spelling of the same folder must find the same count.
    EXPECT_TRUE(workspace.isProtected(first.string() + "/./"));
    // A freshly made session survives any limits: it is protected.
    BlockingStagingWorkspace strict(folder / "Staging", {0, 0, 0}, scheduler);
    // Protections live in the workspace object and not on disk, so this second workspace over the
    // same root knows nothing of the first one's and needs its own. With all limits at zero,
    // nothing else would keep the sessions.
    strict.protect(first);
    strict.protect(second);
    EXPECT_TRUE(strict.collectGarbage(kNow + std::chrono::hours(48)).empty());
}

TEST_F(Workspace, MakingASessionFailsWithTheFileSystemsError) {
    // A plain file in the middle of the path makes creating the folders fail with ENOTDIR,
    // whichever user runs the test.
    folder.write("Blocked", "a file where the root should be");
    BlockingStagingWorkspace blocked(folder / "Blocked" / "Staging", StagingGarbageCollector::standard(),
                                     scheduler);
    const QuilloryError error = test::caughtError([&] { (void)blocked.makeSessionDirectory(); });
    EXPECT_EQ(error.errorCase(), QuilloryError::Case::outputWriteFailed);
    EXPECT_EQ(error.text().size(), 36u); // the session's name, which the pipeline replaces by the user's file
    EXPECT_EQ(error.posixCode(), ENOTDIR);
}

// Folders the workspace makes (the root and every missing folder above it) are 0700 and its marker 0600;
// a folder that was there before keeps its mode.
TEST(StagingWorkspace, WhatItMakesIsPrivate) {
    const TestFolder folder;
    // The umask may narrow the mode given here, so the chmod that follows sets it to exactly 0755.
    std::filesystem::create_directory(folder / "home");
    ::chmod((folder / "home").c_str(), 0755);
    ManualScheduler scheduler;
    ManualExecutor pool;
    BlockingStagingWorkspace workspace(folder / "home/.cache/app.quillory.Quillory/Staging",
                                       StagingGarbageCollector::standard(), scheduler, pool);
    const auto session = workspace.makeSessionDirectory();
    workspace.setPinned(true, session);
    const std::pair<std::filesystem::path, mode_t> expected[] = {
        {folder / "home", 0755},
        {folder / "home/.cache", 0700},
        {folder / "home/.cache/app.quillory.Quillory", 0700},
        {folder / "home/.cache/app.quillory.Quillory/Staging", 0700},
        {session, 0700},
        {session / ".pinned", 0600},
    };
    for (const auto& [path, mode] : expected) {
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0) << path;
        // The mask takes in the setuid, setgid and sticky bits, so none of them may be set either.
        EXPECT_EQ(info.st_mode & 07777, mode) << path;
    }
}

TEST_F(Workspace, DeferredReleaseDecidesAfterTheDelay) {
    const auto kept = workspace.makeSessionDirectory();
    const auto dropped = workspace.makeSessionDirectory();
    const auto immediate = workspace.makeSessionDirectory();
    workspace.release(kept, true);
    workspace.release(dropped, true);
    workspace.release(immediate, false);
    // An immediate release on the blocking workspace is finished when the call returns; neither
    // the timer nor the pool has run yet.
    EXPECT_FALSE(std::filesystem::exists(immediate));
    // The protection arrives 10 s into the 15 s delay and the remaining 5 s follow, so the
    // decision finds "kept" with a count of one and "dropped" with none.
    scheduler.advance(std::chrono::seconds(10));
    workspace.protect(kept);
    EXPECT_TRUE(std::filesystem::exists(dropped));
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_TRUE(std::filesystem::exists(dropped)) << "deleted on a pool thread, not on the timer";
    pool.runAll();
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_FALSE(std::filesystem::exists(dropped));
}

// A card's session that a shelf entry still held when the card went is deleted once that entry goes too, not
// at the next collection a day later; one taken back into use stays.
TEST_F(Workspace, AReleasedSessionGoesWhenItsLastProtectionDoes) {
    // Both kinds of release must remember that the folder is to go once it is free.
    for (const bool deferred : {false, true}) {
        SCOPED_TRACE(deferred);
        const auto session = workspace.makeSessionDirectory();
        const auto kept = workspace.makeSessionDirectory();
        workspace.protect(session); // a result of the card put on the shelf
        workspace.protect(kept);
        workspace.release(session, deferred);
        workspace.release(kept, deferred);
        // In the deferred case this lets the decision run. It finds a count of 1, from the shelf,
        // and leaves the folder in place.
        scheduler.advance(std::chrono::seconds(15));
        pool.runAll();
        EXPECT_TRUE(std::filesystem::exists(session));
        // The count reaches zero only here. The folder goes after a further 15 s, even where the
        // release itself wasn't deferred.
        workspace.unprotect(session); // the shelf let go
        EXPECT_TRUE(std::filesystem::exists(session)) << "a drag of the file may still be under way";
        scheduler.advance(std::chrono::seconds(15));
        pool.runAll();
        EXPECT_FALSE(std::filesystem::exists(session));
        workspace.protect(kept); // taken into use again before the shelf let go
        // After the release the count of "kept" was 1. It went to 2 with the new use and is now 1
        // again, so it never reached zero and the folder stays.
        workspace.unprotect(kept);
        scheduler.advance(std::chrono::seconds(15));
        pool.runAll();
        EXPECT_TRUE(std::filesystem::exists(kept));
    }
}

// Tries three paths that must be refused: a folder beside the root, the root itself, and one that
// begins with the root but leaves it through "..". Comparing the start of the unresolved path
// would let the last one pass.
TEST_F(Workspace, NothingOutsideTheRootIsEverReleased) {
    const auto outside = folder.write("outside/keep.txt", "x").parent_path();
    workspace.protect(outside);
    workspace.release(outside, false);
    workspace.release(folder / "Staging", false);
    workspace.release(folder / "Staging" / ".." / "outside", false);
    EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));
    EXPECT_FALSE(workspace.isProtected(outside));
}

TEST_F(Workspace, ScanListsSessionFoldersOnly) {
    const auto session = workspace.makeSessionDirectory();
    folder.write("Staging/" + session.filename().string() + "/out.png", std::string(10'000, 'x'));
    folder.write("Staging/" + session.filename().string() + "/sub/deeper.bin", std::string(5'000, 'y'));
    folder.write("Staging/loose-file.txt", "not a session");
    std::filesystem::create_directory(folder / "Staging" / ".hidden");
    std::filesystem::create_directory(folder / "Staging" / "Inbox");
    std::filesystem::create_directory(folder / "Staging" / "not-a-uuid");
    std::filesystem::create_directory_symlink(folder.path(), folder / "Staging" / "link-out");
    workspace.setPinned(true, folder / "Staging" / "not-a-uuid");

    std::map<std::string, StagingSessionEntry> entries;
    for (const auto& scanned : workspace.scanSessions()) {
        entries.emplace(scanned.url.filename().string(), scanned);
    }
    // The three are the session, "Inbox" and "not-a-uuid", so a name needn't be a UUID. The loose
    // file, the hidden folder and the link are left out.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.count("Inbox"), 1u);
    const auto& found = entries.at(session.filename().string());
    EXPECT_EQ(found.url, session);
    // The sum is 10'000 bytes plus 5'000 from the subfolder, so the scan must descend. Space is
    // allocated in blocks, so the total may be larger.
    EXPECT_GE(found.bytes, 15'000);
    EXPECT_FALSE(found.pinned);
    EXPECT_TRUE(entries.at("not-a-uuid").pinned);
    workspace.setPinned(false, folder / "Staging" / "not-a-uuid");
    EXPECT_FALSE(std::filesystem::exists(folder / "Staging" / "not-a-uuid" / ".pinned"));
}

TEST_F(Workspace, CollectionDeletesOldUnprotectedSessionsAndNeverFollowsLinks) {
    const auto old = workspace.makeSessionDirectory();
    const auto pinned = workspace.makeSessionDirectory();
    const auto touched = workspace.makeSessionDirectory();
    const auto outsideFile = folder.write("precious/data.txt", "keep me");
    // Deleting the old session must remove this link and not what it points to. It is made before
    // the times are set, since adding an entry changes the folder's modification time.
    std::filesystem::create_directory_symlink(folder / "precious", old / "link");
    // The marker too has to be written before the folder is made to look old; afterwards it would
    // make the folder look freshly used.
    workspace.setPinned(true, pinned);
    for (const auto& session : {old, pinned, touched}) {
        // A new session starts with a count of one, while after a restart no counts exist. Without
        // this step all three would be spared as protected.
        workspace.unprotect(session); // as after a restart
        // 30 hours is past the maximum age of 24, so each of the three would go by age if nothing
        // else kept it.
        setModificationTime(session, std::chrono::system_clock::now() - std::chrono::hours(30));
    }
    workspace.touch(touched); // now
    const auto victims = workspace.collectGarbage(std::chrono::system_clock::now());
    EXPECT_EQ(victims, std::vector{old});
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(pinned));
    EXPECT_TRUE(std::filesystem::exists(touched));
    EXPECT_EQ(test::readFile(outsideFile), "keep me");
}

TEST_F(Workspace, ARootThatIsMissingOrALinkIsNeverCollected) {
    EXPECT_TRUE(workspace.scanSessions().empty()); // not created yet
    const auto elsewhere = folder / "elsewhere";
    std::filesystem::create_directories(elsewhere / "victim");
    // At 100 hours the folder is old enough to be collected, so only the link in place of the root
    // can be what saves it.
    setModificationTime(elsewhere / "victim", kNow - std::chrono::hours(100));
    std::filesystem::create_directory_symlink(elsewhere, folder / "Staging");
    EXPECT_TRUE(workspace.collectGarbage(kNow).empty());
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "victim"));
}
