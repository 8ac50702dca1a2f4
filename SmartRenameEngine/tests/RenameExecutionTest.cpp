// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSignature.h"
#include "OutputNaming.h"
#include "RenameExecution.h"
#include "LockedFolder.h"
#include "TestFolder.h"

#include "CaughtError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

using namespace quillory;
using quillory::testing::LockedFolder;
using quillory::test::readFile;
using quillory::test::TestFolder;

using quillory::test::caughtError;

namespace {


// Runs exclusive renames and copies on real files in a temporary folder. Each operation takes a
// DestinationMaker, a callback that proposes a free name when asked; renameExclusive first tries a
// preferred path if one is given. The tests then look at the disk as well as the returned path:
// existing files must be untouched, sources intact after a failure, and errors must carry the name
// the user needs to see. Some cases change process or folder state and have to put it back.
DestinationMaker uniqueIn(const std::filesystem::path& folder, const std::string& stem, const std::string& extension) {
    // Captures copies, because callers pass temporaries that are gone by the time the callback
    // runs. The search for a free name happens at each call, so it sees the folder as it is then.
    return [=] { return OutputNaming::uniqueURL(folder, stem, extension); };
}

} // namespace

TEST(RenameErrorMapping, ErrnoTableAndErrorCases) {
    struct Case {
        int errorNumber;
        RenameFileErrorCode code;
        QuilloryError::Case errorCase;
        const char* carried;
    };
    // The carried text depends on the kind of error: a refusal names the destination folder
    // ("Out"), a missing source names the source file, and the rest name the destination file.
    const Case cases[] = {
        {EPERM, RenameFileErrorCode::fileWriteNoPermission, QuilloryError::Case::renameAccessDenied, "Out"},
        {EACCES, RenameFileErrorCode::fileWriteNoPermission, QuilloryError::Case::renameAccessDenied, "Out"},
        {EROFS, RenameFileErrorCode::fileWriteNoPermission, QuilloryError::Case::renameAccessDenied, "Out"},
        {ENOENT, RenameFileErrorCode::fileNoSuchFile, QuilloryError::Case::renameSourceMissing, "a.png"},
        {EEXIST, RenameFileErrorCode::fileWriteFileExists, QuilloryError::Case::outputWriteFailed, "b.png"},
        {ENOSPC, RenameFileErrorCode::fileWriteUnknown, QuilloryError::Case::outputWriteFailed, "b.png"},
        {EXDEV, RenameFileErrorCode::fileWriteUnknown, QuilloryError::Case::outputWriteFailed, "b.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errorNumber);
        EXPECT_EQ(renameErrorCode(c.errorNumber), c.code);
        // The two paths share no folder or file name, so the carried text shows which path it was
        // taken from.
        const QuilloryError error = renameFailure(c.code, "/in/a.png", "/x/Out/b.png");
        EXPECT_EQ(error.errorCase(), c.errorCase);
        EXPECT_EQ(error.text(), c.carried);
    }
}

TEST(RenameExclusive, RenamesToPreferredOrNextFreeNameWithoutReplacing) {
    TestFolder folder;
    folder.write("scan.png", "original");
    folder.write("Invoice.png", "someone else");
    // Taken before the rename and compared afterwards, to show that the signature follows the file
    // to its new name.
    const auto identity = FileSignature::of(folder / "scan.png");

    // Preferred name taken: the fallback gives Invoice_2.png and the other file is untouched.
    const auto renamed = renameExclusive(folder / "scan.png", folder / "Invoice.png",
                                         uniqueIn(folder.path(), "Invoice", "png"));
    // Invoice.png is occupied, so the preferred path fails and the callback supplies the next
    // number.
    EXPECT_EQ(renamed, folder / "Invoice_2.png");
    EXPECT_EQ(readFile(folder / "Invoice.png"), "someone else");
    EXPECT_EQ(readFile(renamed), "original");
    EXPECT_EQ(FileSignature::of(renamed), identity);

    // No preferred destination: the fallback decides. A case-only change on this case-sensitive volume is a
    // plain exclusive rename.
    EXPECT_EQ(renameExclusive(renamed, std::nullopt, uniqueIn(folder.path(), "Receipt", "png")),
              folder / "Receipt.png");
    EXPECT_EQ(renameExclusive(folder / "Receipt.png", folder / "receipt.png", uniqueIn(folder.path(), "x", "png")),
              folder / "receipt.png");
}

TEST(RenameExclusive, AnotherHardLinkOfTheSameFileCountsAsTaken) {
    TestFolder folder;
    folder.write("a.png", "data");
    // Both names now lead to one file. POSIX rename does nothing and reports success in that case,
    // so a plain rename would leave a.png in place.
    ASSERT_EQ(::link((folder / "a.png").c_str(), (folder / "b.png").c_str()), 0);
    ASSERT_TRUE(isSameFile(folder / "a.png", folder / "b.png"));

    const auto renamed = renameExclusive(folder / "a.png", folder / "b.png", uniqueIn(folder.path(), "b", "png"));
    // The link counts as taken, so a.png moves to b_2.png and the file still has two names.
    EXPECT_EQ(renamed, folder / "b_2.png");
    EXPECT_FALSE(std::filesystem::exists(folder / "a.png"));
    EXPECT_TRUE(isSameFile(folder / "b.png", folder / "b_2.png"));

    // Names that differ in letter case only are two entries here, not a case change of one: renaming onto
    // the link would report success and rename nothing.
    folder.write("Case.png", "data");
    // Needs a case-sensitive volume; elsewhere the second name would already exist and the
    // assertion would stop the test.
    ASSERT_EQ(::link((folder / "Case.png").c_str(), (folder / "case.png").c_str()), 0);
    const auto cased =
        renameExclusive(folder / "Case.png", folder / "case.png", uniqueIn(folder.path(), "case", "png"));
    EXPECT_EQ(cased, folder / "case_2.png");
    EXPECT_FALSE(std::filesystem::exists(folder / "Case.png"));
    EXPECT_TRUE(isSameFile(folder / "case.png", folder / "case_2.png"));
}

TEST(RenameExclusive, FailuresCarryTheRightName) {
    TestFolder folder;
    // The source vanished before the rename.
    QuilloryError missing = caughtError([&] {
        (void)renameExclusive(folder / "gone.png", folder / "new.png", uniqueIn(folder.path(), "new", "png"));
    });
    EXPECT_EQ(missing.errorCase(), QuilloryError::Case::renameSourceMissing);
    EXPECT_EQ(missing.text(), "gone.png");

    // Every name is taken at the moment of the rename: eight attempts, then the last name tried.
    folder.write("src.png", "x");
    int made = 0;
    // Creates the very file it proposes, so each attempt finds its destination occupied:
    // taken1.png, taken2.png and so on.
    const DestinationMaker alwaysTaken = [&] {
        const auto path = folder / ("taken" + std::to_string(++made) + ".png");
        std::ofstream(path) << "occupied";
        return path;
    };
    QuilloryError exhausted = caughtError([&] { (void)renameExclusive(folder / "src.png", std::nullopt, alwaysTaken); });
    EXPECT_EQ(exhausted.errorCase(), QuilloryError::Case::outputWriteFailed);
    EXPECT_EQ(exhausted.text(), "taken8.png");
    // Ties the literal "taken8.png" above to the constant; if kExclusiveAttempts changes, that
    // name must change with it.
    EXPECT_EQ(made, kExclusiveAttempts);
    EXPECT_EQ(readFile(folder / "src.png"), "x");

    // A path that doesn't exist gives false rather than an error.
    EXPECT_FALSE(isSameFile(folder / "src.png", folder / "nothing-here.png"));
}

TEST(RenameExclusive, ReadOnlyFolderRefusesInPlaceButAllowsARenamedCopy) {
    TestFolder folder;
    std::filesystem::create_directory(folder / "Locked");
    std::filesystem::create_directory(folder / "Out");
    folder.write("Locked/scan.png", "pixels");
    // Locked after scan.png is written, since nothing can be added later. Being declared after
    // folder, it is destroyed first, so the lock is lifted before the TestFolder goes.
    LockedFolder locked(folder / "Locked");
    if (!locked.active()) {
        GTEST_SKIP() << "no way to make a folder read-only for this user here";
    }
    QuilloryError denied = caughtError([&] {
        (void)renameExclusive(folder / "Locked" / "scan.png", folder / "Locked" / "Invoice.png",
                              uniqueIn(folder / "Locked", "Invoice", "png"));
    });
    EXPECT_EQ(denied.errorCase(), QuilloryError::Case::renameAccessDenied);
    EXPECT_EQ(denied.text(), "Locked");

    // The lock stops changes to entries, not reading, so the same source can still be copied
    // elsewhere.
    const auto copy = copyExclusive(folder / "Locked" / "scan.png", uniqueIn(folder / "Out", "Invoice", "png"));
    EXPECT_EQ(copy, folder / "Out" / "Invoice.png");
    EXPECT_EQ(readFile(copy), "pixels");

    // A copy into the read-only folder is refused with that folder's name.
    QuilloryError copyDenied = caughtError([&] {
        (void)copyExclusive(folder / "Out" / "Invoice.png", uniqueIn(folder / "Locked", "Invoice", "png"));
    });
    EXPECT_EQ(copyDenied.errorCase(), QuilloryError::Case::renameAccessDenied);
    EXPECT_EQ(copyDenied.text(), "Locked");
}

TEST(CopyExclusive, CopiesUnderAFreeNameAndReportsAMissingSource) {
    TestFolder folder;
    folder.write("scan.png", "pixels");
    const auto first = copyExclusive(folder / "scan.png", uniqueIn(folder.path(), "Invoice", "png"));
    // The same request again: the callback now finds Invoice.png from the first copy and moves on
    // to Invoice_2.png.
    const auto second = copyExclusive(folder / "scan.png", uniqueIn(folder.path(), "Invoice", "png"));
    EXPECT_EQ(first, folder / "Invoice.png");
    EXPECT_EQ(second, folder / "Invoice_2.png");
    EXPECT_EQ(readFile(second), "pixels");
    EXPECT_EQ(readFile(folder / "scan.png"), "pixels");

    QuilloryError missing = caughtError([&] {
        (void)copyExclusive(folder / "vanished.png", uniqueIn(folder.path(), "Invoice", "png"));
    });
    EXPECT_EQ(missing.errorCase(), QuilloryError::Case::renameSourceMissing);
    EXPECT_EQ(missing.text(), "vanished.png");
}

TEST(CopyExclusive, AFailedCopyLeavesNoPartialFile) {
    TestFolder folder;
    // 256 KiB against the 4096-byte limit set below, so the copy starts and then fails.
    folder.write("big.png", std::string(256 * 1024, 'x'));
    // A file-size limit makes the write fail part-way, for root too.
    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
    // copy can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    // Lowers the soft limit and keeps the hard one, so the old value can be restored without
    // privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // caughtError holds on to the exception, so the restoring lines after it run before anything
    // is checked.
    QuilloryError failed = caughtError([&] {
        (void)copyExclusive(folder / "big.png", uniqueIn(folder.path(), "Copy", "png"));
    });
    ::setrlimit(RLIMIT_FSIZE, &previous);
    // Restored after the limit, so the low limit is never in force together with the default
    // signal action.
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(failed.errorCase(), QuilloryError::Case::outputWriteFailed);
    EXPECT_EQ(failed.text(), "Copy.png");
    // The destination had been opened under its final name or could have been left there
    // part-written; after a failure that name must be free again.
    EXPECT_FALSE(std::filesystem::exists(folder / "Copy.png"));
}
