// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenameExecution.h"
#include "RenameUndoManager.h"
#include "LockedFolder.h"
#include "TestFolder.h"

#include "CaughtError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

using namespace quillory;
using quillory::test::readFile;
using quillory::test::TestFolder;

namespace {

// Grants or denies renaming in every folder, and counts how often the file operation ran.
class SwitchableAccess final : public FileRenameAccessProviding {
public:
    // Atomic because undo may ask for it from two threads at once, as one test below does.
    std::atomic<bool> allowed{true};
    // The path is ignored: one switch answers for every folder.
    [[nodiscard]] bool canRenameInPlace(const std::filesystem::path&) const override { return allowed; }
    // Runs the operation at once on the calling thread, so an error thrown inside it reaches the
    // caller of undo.
    void performWithAccess(const std::filesystem::path&, const std::function<void()>& operation) const override {
        operation();
    }
};

// Builds a record without renaming anything. Pass false for withIdentity when the paths are made
// up, as no file is there to take a signature from.
RenameUndoRecord recordFor(const std::filesystem::path& original, const std::filesystem::path& renamed,
                           bool withIdentity = true) {
    return RenameUndoRecord{Uuid::random(), original, renamed, std::chrono::system_clock::now(),
                            withIdentity ? FileSignature::of(renamed) : std::nullopt};
}

// Renames in place the way the engine does and records it.
RenameUndoRecord renameAndPush(RenameUndoManager& manager, const std::filesystem::path& original,
                               const std::filesystem::path& target) {
    // The signature has to be read before the rename, while the file can still be found under its
    // original name. It must still fit the file afterwards, since undo checks the renamed file
    // against it.
    const auto identity = FileSignature::of(original);
    const auto renamed = renameExclusive(original, target, [&] { return target; });
    RenameUndoRecord record{Uuid::random(), original, renamed, std::chrono::system_clock::now(), identity};
    manager.push(record);
    return record;
}

QuilloryError::Case failureOf(const std::function<void()>& operation) {
    return test::caughtError(operation).errorCase();
}

} // namespace

// A capacity of zero or less still keeps one record, so the latest rename can be undone. Past the
// capacity the oldest record goes first.
TEST(RenameUndoManager, CapacityKeepsTheNewestRecords) {
    struct Case {
        int capacity;
        int pushes;
        std::size_t kept;
    };
    for (const Case c : {Case{0, 3, 1}, Case{-5, 2, 1}, Case{200, 201, 200}}) {
        SCOPED_TRACE(c.capacity);
        RenameUndoManager manager(c.capacity);
        std::vector<RenameUndoRecord> pushed;
        for (int i = 0; i < c.pushes; ++i) {
            // These files do not exist and the test never undoes them; only the bookkeeping of the
            // list is checked.
            pushed.push_back(recordFor("/a/" + std::to_string(i), "/b/" + std::to_string(i), false));
            manager.push(pushed.back());
        }
        const auto records = manager.records();
        ASSERT_EQ(records.size(), c.kept);
        // The first record kept is the one right after those dropped: with 201 pushes and 200 kept
        // it is pushed[1], with 3 pushes and 1 kept it is pushed[2].
        EXPECT_EQ(records.front(), pushed[pushed.size() - c.kept]);
        EXPECT_EQ(records.back(), pushed.back());
    }
}

TEST(RenameUndoManager, UndoRestoresOnceAndReportsNothingToUndoAfterwards) {
    TestFolder folder;
    SwitchableAccess access;
    RenameUndoManager manager(200);
    // An empty list raises an error instead of returning an empty path.
    EXPECT_EQ(failureOf([&] { (void)manager.undoLast(access); }), QuilloryError::Case::nothingToUndo);

    folder.write("a.png", "A");
    folder.write("b.png", "B");
    const auto first = renameAndPush(manager, folder / "a.png", folder / "Invoice.png");
    renameAndPush(manager, folder / "b.png", folder / "Receipt.png");
    EXPECT_TRUE(manager.canUndo());

    EXPECT_EQ(manager.undoLast(access), folder / "b.png"); // the newest first
    EXPECT_EQ(readFile(folder / "b.png"), "B");
    // Undo by id does not depend on the order of the list; here it takes the one record that is
    // left.
    EXPECT_EQ(manager.undo(first.id, access), folder / "a.png");
    EXPECT_EQ(readFile(folder / "a.png"), "A");
    EXPECT_FALSE(manager.canUndo());
    // A successful undo uses the record up, so the same id is unknown the second time.
    EXPECT_EQ(failureOf([&] { (void)manager.undo(first.id, access); }), QuilloryError::Case::nothingToUndo);
}

TEST(RenameUndoManager, GoneOrReplacedFileDropsTheRecordAndTouchesNothing) {
    TestFolder folder;
    SwitchableAccess access;
    RenameUndoManager manager(200);
    folder.write("a.png", "A");
    folder.write("b.png", "B");
    const auto deleted = renameAndPush(manager, folder / "a.png", folder / "Deleted.png");
    const auto replaced = renameAndPush(manager, folder / "b.png", folder / "Replaced.png");
    std::filesystem::remove(folder / "Deleted.png");
    // Moving the file instead of deleting it keeps its inode in use, so the new file below is sure
    // to get a different one. The reused inode has its own test at the end.
    std::filesystem::rename(folder / "Replaced.png", folder / "Moved.png"); // the renamed file moved away...
    folder.write("Replaced.png", "another file");                    // ...and a new one took its name

    for (const auto& record : {deleted, replaced}) {
        // The first attempt passes the whole record and finds that the file is gone or is a
        // different one. The second, by id, shows that this failure also removed the record from
        // the list, so it cannot be retried.
        EXPECT_EQ(failureOf([&] { (void)manager.undo(record, access); }), QuilloryError::Case::renameSourceMissing);
        EXPECT_EQ(failureOf([&] { (void)manager.undo(record.id, access); }), QuilloryError::Case::nothingToUndo);
    }
    EXPECT_EQ(readFile(folder / "Replaced.png"), "another file");
    // Had the check been skipped, the stranger's file would now carry the name b.png.
    EXPECT_FALSE(std::filesystem::exists(folder / "b.png"));
}

TEST(RenameUndoManager, TakenOriginalNameRestoresNextToItAndMissingIdentitySkipsTheCheck) {
    TestFolder folder;
    SwitchableAccess access;
    RenameUndoManager manager(200);
    folder.write("photo.png", "mine");
    renameAndPush(manager, folder / "photo.png", folder / "Invoice.png");
    folder.write("photo.png", "new file");
    folder.write("photo_2.png", "also taken");
    // The original name and photo_2.png are both taken, and numbering starts at 2, so the first
    // free name is photo_3.png. Undo never overwrites a file to get the old name back.
    EXPECT_EQ(manager.undoLast(access), folder / "photo_3.png");
    EXPECT_EQ(readFile(folder / "photo_3.png"), "mine");
    EXPECT_EQ(readFile(folder / "photo.png"), "new file");

    // Without an identity, whatever file has the renamed name goes back.
    folder.write("Other.png", "whatever");
    // The record is pushed by hand because renameAndPush stores a signature whenever the file has
    // one.
    manager.push(recordFor(folder / "orig.png", folder / "Other.png", false));
    EXPECT_EQ(manager.undoLast(access), folder / "orig.png");
    EXPECT_EQ(readFile(folder / "orig.png"), "whatever");
}

TEST(RenameUndoManager, DeniedUndoReturnsTheRecordToItsPlaceAndSucceedsLater) {
    TestFolder folder;
    SwitchableAccess access;
    RenameUndoManager manager(200);
    std::vector<RenameUndoRecord> records;
    for (const char* name : {"a", "b", "c"}) {
        folder.write(std::string(name) + ".png", name);
        records.push_back(renameAndPush(manager, folder / (std::string(name) + ".png"),
                                        folder / (std::string(name) + "-renamed.png")));
    }
    access.allowed = false;
    // The middle record is chosen on purpose: if a denied undo merely appended it again, the order
    // would become a, c, b and the next check would fail.
    EXPECT_EQ(failureOf([&] { (void)manager.undo(records[1].id, access); }), QuilloryError::Case::renameAccessDenied);
    EXPECT_EQ(manager.records(), records); // back at its old position
    EXPECT_EQ(readFile(folder / "b-renamed.png"), "b");

    access.allowed = true;
    EXPECT_EQ(manager.undo(records[1].id, access), folder / "b.png");
    // Only the records of a and c remain, so the retry consumed the returned record just once.
    EXPECT_EQ(manager.records().size(), 2u);
}

// Whichever thread takes the record first restores the file; the other must find it already gone
// from the list, even while the first is still moving the file.
TEST(RenameUndoManager, TwoUndosOfOneRecordAtOnceRestoreItOnce) {
    TestFolder folder;
    SwitchableAccess access;
    RenameUndoManager manager(200);
    folder.write("a.png", "A");
    const auto record = renameAndPush(manager, folder / "a.png", folder / "Invoice.png");

    // Holds each thread until both have arrived, so that the two calls overlap as closely as
    // possible.
    std::latch start(2);
    std::atomic<int> restored{0};
    std::atomic<int> nothing{0};
    auto attempt = [&] {
        start.arrive_and_wait();
        try {
            (void)manager.undo(record.id, access);
            ++restored;
        } catch (const QuilloryError& error) {
            // Other errors are not counted, so a loser that fails with, say, renameSourceMissing
            // leaves this count at 0 and the test fails below.
            if (error.errorCase() == QuilloryError::Case::nothingToUndo) {
                ++nothing;
            }
        }
    };
    // Each thread gets its own copy of the lambda, but the captures are references, so both work
    // on the same manager and counters. The joins must come before those go out of scope.
    std::thread one(attempt);
    std::thread two(attempt);
    one.join();
    two.join();
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(nothing, 1);
    EXPECT_EQ(readFile(folder / "a.png"), "A");
    // A second restore would find a.png taken and use this name.
    EXPECT_FALSE(std::filesystem::exists(folder / "a_2.png"));
}

// An inode number alone does not identify a file, because the file system may hand it out again
// after a deletion. The creation time tells the two files apart.
TEST(RenameUndoManager, ANewFileThatReusedTheInodeIsNotTakenForTheRenamedOne) {
    TestFolder folder;
    SwitchableAccess access;
    RenameUndoManager manager(200);
    folder.write("scan.png", "original");
    // File times come from the kernel's coarse clock (a few milliseconds per tick); the original of a real
    // rename was made long before its replacement.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto record = renameAndPush(manager, folder / "scan.png", folder / "2024-05_Receipt.png");
    const auto before = FileSignature::of(record.renamedURL);
    ASSERT_TRUE(before);
    // Without a creation time the signature lacks the very part this test relies on, so the result
    // would depend on whether the inode happened to be reused.
    if (!before->birthNanoseconds) {
        GTEST_SKIP() << "this file system records no creation time";
    }
    // Deleting the renamed file and writing a new one under its name usually hands the new file the same inode.
    std::filesystem::remove(record.renamedURL);
    folder.write("2024-05_Receipt.png", "someone else's file");
    // The refusal is the same as for a missing file: the new file keeps its name and content.
    EXPECT_EQ(failureOf([&] { (void)manager.undo(record, access); }), QuilloryError::Case::renameSourceMissing);
    EXPECT_EQ(readFile(folder / "2024-05_Receipt.png"), "someone else's file");
    EXPECT_FALSE(std::filesystem::exists(folder / "scan.png"));
}
