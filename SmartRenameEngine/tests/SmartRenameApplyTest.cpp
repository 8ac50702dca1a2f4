// SPDX-License-Identifier: GPL-3.0-or-later
// Applying proposals: renamed copies into a session folder, renames in place with their undo records, and
// undoing them through the engine, in temporary folders. No recognition runs here: proposals are made by
// hand.
#include "BoundedWait.h"
#include "FileSignature.h"
#include "FilenameValidator.h"
#include "LockedFolder.h"
#include "SmartRenameEngine.h"
#include "TestFolder.h"

#include "CaughtError.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <sys/resource.h>

using namespace quillory;
using quillory::test::readFile;
using quillory::test::TestFolder;
using quillory::testing::LockedFolder;

using quillory::test::caughtError;

namespace {

// Applies hand-made proposals to small files and compares names, contents, file identities, errors
// and undo records afterwards. Synchronous calls return an artifact or throw, and caughtError
// turns the throw into a value to inspect; one test takes the callback route instead. The access
// object given to a call decides whether an in-place rename may happen, and this switchable one
// can refuse when asked or throw when the work is due. Records live in the undo manager of the
// engine that made them, so a rename and its undo need the same engine.
class SwitchableAccess final : public FileRenameAccessProviding {
public:
    // The two switches act at different moments: this one answers the question asked beforehand,
    // while failing breaks the grant once the work is about to run. Left at their defaults, they
    // let the operation through.
    bool allowed = true;
    bool failing = false;
    [[nodiscard]] bool canRenameInPlace(const std::filesystem::path&) const override { return allowed; }
    void performWithAccess(const std::filesystem::path&,
                           const std::function<void()>& operation) const override {
        // Thrown before the operation is called, so a rename handed in as that operation can't
        // have begun.
        if (failing) {
            throw std::runtime_error("access grant expired");
        }
        operation();
    }
};

// Leaves sourceSignature at its default; the test about a swapped file fills it in itself. The
// fixed text is what the copy test expects back as extractedText.
RenameProposal proposalFor(const std::filesystem::path& file, std::string stem, std::string extension = "png",
                           std::string language = "en") {
    return RenameProposal{
        file, std::move(stem), std::move(extension), "Invoice\nTotal Due 42.00", std::move(language), false};
}

// Gives each engine a new, empty history, so canUndo and records() speak only of renames made
// through that engine.
SmartRenameEngine makeEngine() {
    return SmartRenameEngine(SmartRenameEngine::Options{}, std::make_shared<RenameUndoManager>(10));
}


// Throws if the folder doesn't exist, so a caller that expects an empty listing also proves that
// the folder was created.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// The same proposal is applied twice: the first copy takes the plain name, the second finds it
// taken and gets "_2" before the extension. Neither Staging nor Session exists beforehand, so the
// engine has to create both levels.
TEST(SmartRenameApply, RenamedCopiesGoIntoTheSessionFolderUnderFreeNames) {
    TestFolder folder;
    const auto original = folder.write("scan.png", "pixels");
    const auto session = folder / "Staging" / "Session";
    SmartRenameEngine engine = makeEngine();
    const UnrestrictedFileRenameAccess access;

    const ProcessedArtifact first = engine.applySynchronously(proposalFor(original, "2026-03_Invoice"),
                                                              RenameMode::safeCopy, session, access, {});
    const ProcessedArtifact second = engine.applySynchronously(proposalFor(original, "2026-03_Invoice"),
                                                               RenameMode::safeCopy, session, access, {});
    EXPECT_EQ(first.outputURL, session / "2026-03_Invoice.png");
    EXPECT_EQ(second.outputURL, session / "2026-03_Invoice_2.png");
    EXPECT_EQ(readFile(second.outputURL), "pixels");
    EXPECT_EQ(readFile(original), "pixels");
    EXPECT_EQ(first.sourceURL, original);
    EXPECT_EQ(first.actionHistory, std::vector{DropActionKind::smartRename});
    EXPECT_EQ(first.extractedText, "Invoice\nTotal Due 42.00");
    // The whole map is compared, not single keys, so a stray renameUndoRecordID on a copy would
    // fail here. A copy leaves the original in place and gets no undo record.
    EXPECT_EQ(first.metadata, (ArtifactMetadata{{"usedLanguageModel", "false"}, {"renameMode", "safeCopy"}}));
    ASSERT_TRUE(first.sizeMetrics);
    EXPECT_EQ(first.sizeMetrics->outputBytes, 6);
    EXPECT_FALSE(engine.undoManager().canUndo());
}

TEST(SmartRenameApply, RenamedCopyFailuresCarryTheRightName) {
    TestFolder folder;
    // An ordinary file occupies the path, so no folder can be made there, even by root. That is
    // why the second half expects ENOTDIR and not a permission error.
    folder.write("Out", "a file where the session folder should be");
    folder.write("scan.png", "pixels");
    const SmartRenameEngine engine = makeEngine();
    const UnrestrictedFileRenameAccess access;

    const QuilloryError vanished = caughtError([&] {
        (void)engine.applySynchronously(proposalFor(folder / "gone.png", "Invoice"), RenameMode::safeCopy,
                                        folder / "Session", access, {});
    });
    EXPECT_EQ(vanished.errorCase(), QuilloryError::Case::renameSourceMissing);
    EXPECT_EQ(vanished.text(), "gone.png");
    EXPECT_FALSE(std::filesystem::exists(folder / "Session")); // nothing created for a missing original

    const QuilloryError blocked = caughtError([&] {
        (void)engine.applySynchronously(proposalFor(folder / "scan.png", "Invoice"), RenameMode::safeCopy,
                                        folder / "Out", access, {});
    });
    EXPECT_EQ(blocked.errorCase(), QuilloryError::Case::outputWriteFailed);
    EXPECT_EQ(blocked.text(), "scan.png"); // the user's file; the folder that couldn't be made is the detail
    EXPECT_EQ(blocked.detail(), "Out");
    EXPECT_EQ(blocked.posixCode(), ENOTDIR);
}

TEST(SmartRenameApply, AFailedCopyLeavesNoPartialFileInTheSessionFolder) {
    TestFolder folder;
    // Must be written before the limit is lowered, or this write would fail too. At 256 KiB the
    // file is 64 times the 4096-byte limit, so the copy fails after some bytes have already
    // reached the disk.
    const auto original = folder.write("scan.png", std::string(256 * 1024, 'x'));
    const SmartRenameEngine engine = makeEngine();
    // A file-size limit makes the write fail part-way, for root too.
    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return EFBIG, the code expected below.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    // Only the soft limit goes down. An unprivileged process can raise it again up to the
    // untouched hard limit, but couldn't undo a lowered hard limit.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QuilloryError failed = caughtError([&] {
        (void)engine.applySynchronously(proposalFor(original, "Invoice"), RenameMode::safeCopy,
                                        folder / "Session", UnrestrictedFileRenameAccess(), {});
    });
    ::setrlimit(RLIMIT_FSIZE, &previous);
    // Limit and handler are process-wide, so both are put back before the first expectation: a
    // report that gtest writes to a file could otherwise hit the same limit.
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(failed.errorCase(), QuilloryError::Case::outputWriteFailed);
    EXPECT_EQ(failed.text(), "scan.png"); // the user's file; the copy's name is the detail
    EXPECT_EQ(failed.detail(), "Invoice.png");
    EXPECT_EQ(failed.posixCode(), EFBIG);
    // Empty but present: the session folder itself stays after the failure, and only the partial
    // copy is removed.
    EXPECT_TRUE(namesIn(folder / "Session").empty());
    EXPECT_EQ(std::filesystem::file_size(original), 256U * 1024U);
}

// Each row gets its own folder and engine, so a name taken or a record made in one row can't
// affect another.
TEST(SmartRenameApply, InPlaceRenamesNeverReplaceAndRecordWhatChanged) {
    struct Case {
        const char* name;
        const char* file;
        std::string stem;
        std::string extension;
        const char* otherFile; // present beside the file, must stay untouched
        bool otherIsHardLink;  // the other file is another name of the file itself
        std::string expected;  // the file's name afterwards
        bool recorded;
    };
    // Traced examples: "tar-GZ!" loses the hyphen and the exclamation mark and is lower-cased to
    // "targz"; the twelve letters "abcdefghijkl" keep their first ten; "ñé" leaves nothing, so the
    // name ends without a dot. The last row takes its expected stem from
    // FilenameValidator::sanitize itself, so it shows that the engine applies that cleaning and
    // stays in the folder, not what the cleaning yields.
    const Case cases[] = {
        {"a new name", "scan.png", "2026-03_Invoice", "png", nullptr, false, "2026-03_Invoice.png", true},
        {"the current name", "2026-03_Invoice.png", "2026-03_Invoice", "png", nullptr, false,
         "2026-03_Invoice.png", false},
        {"a taken name", "scan.png", "2026-03_Invoice", "png", "2026-03_Invoice.png", false,
         "2026-03_Invoice_2.png", true},
        {"letter case only", "Invoice.PNG", "Invoice", "png", nullptr, false, "Invoice.png", true},
        // Renaming onto another hard link would succeed without doing anything: that name counts as taken.
        {"a name that is another hard link", "scan.png", "2026-03_Invoice", "png", "2026-03_Invoice.png",
         true, "2026-03_Invoice_2.png", true},
        // The same on names that differ in letter case only.
        {"a hard link spelled in another letter case", "Case.png", "case", "png", "case.png", true,
         "case_2.png", true},
        {"an extension cleaned to ASCII letters and digits", "scan.png", "Archive", "tar-GZ!", nullptr, false,
         "Archive.targz", true},
        {"an extension cut to ten characters", "scan.png", "Archive", "abcdefghijkl", nullptr, false,
         "Archive.abcdefghij", true},
        {"an extension with no ASCII left", "scan.png", "Archive", "ñé", nullptr, false, "Archive", true},
        {"a stem that names other folders", "scan.png", "../../etc/passwd", "png", nullptr, false,
         FilenameValidator::sanitize("../../etc/passwd", "en") + ".png", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFolder folder;
        const auto original = folder.write(c.file, "pixels");
        if (c.otherFile != nullptr) {
            if (c.otherIsHardLink) {
                // Both names now lead to one file with one identity, so comparing identities can't
                // tell "already has this name" from "another name of the same file"; the expected
                // "_2" shows that the names count as well.
                std::filesystem::create_hard_link(original, folder / c.otherFile);
            } else {
                folder.write(c.otherFile, "someone else's file");
            }
        }
        // Taken before the rename and compared afterwards. A rename keeps the file itself, whereas
        // a copy followed by a delete would give the same bytes in a different file.
        const auto identity = FileSignature::of(original);
        SmartRenameEngine engine = makeEngine();
        const ProcessedArtifact result =
            engine.applySynchronously(proposalFor(original, c.stem, c.extension), RenameMode::inPlace,
                                      "/unused", SwitchableAccess(), {});
        EXPECT_EQ(result.sourceURL, original);
        EXPECT_EQ(result.outputURL, folder / c.expected);
        EXPECT_EQ(FileSignature::of(result.outputURL), identity);
        EXPECT_EQ(readFile(result.outputURL), "pixels");
        ASSERT_TRUE(result.sizeMetrics);
        EXPECT_EQ(result.sizeMetrics->originalBytes, 6);
        EXPECT_EQ(result.sizeMetrics->outputBytes, 6);
        EXPECT_EQ(result.actionHistory, std::vector{DropActionKind::smartRename});
        EXPECT_EQ(result.metadata.at("renameMode"), "inPlace");
        EXPECT_EQ(result.metadata.at("usedLanguageModel"), "false");
        if (c.otherFile != nullptr) {
            // For a hard link the other name still reads "pixels"; for a separate file its own
            // text must survive, which shows that it was not overwritten.
            EXPECT_EQ(readFile(folder / c.otherFile), c.otherIsHardLink ? "pixels" : "someone else's file");
        }
        const auto records = engine.undoManager().records();
        // Keeping the current name still returns a full artifact, but there is nothing to undo, so
        // neither a record nor an id may exist. The continue also skips the last check of the
        // loop, as here the original path is still the file's path.
        if (!c.recorded) {
            EXPECT_TRUE(records.empty());
            EXPECT_EQ(result.metadata.count("renameUndoRecordID"), 0U);
            continue;
        }
        ASSERT_EQ(records.size(), 1U);
        // The id in the metadata is the text form of the record's id; that string is what callers
        // later parse to ask for the undo.
        EXPECT_EQ(result.metadata.at("renameUndoRecordID"), records.front().id.text());
        EXPECT_EQ(records.front().originalURL, original);
        EXPECT_EQ(records.front().renamedURL, result.outputURL);
        EXPECT_EQ(records.front().fileIdentity, identity);
        // The row that changes only PNG to png needs a file system that tells letter case apart;
        // elsewhere the old spelling would still be found.
        EXPECT_FALSE(std::filesystem::exists(original));
    }
}

// The three failures run one after another on the same folder, and one listing after them proves
// that none left a trace.
TEST(SmartRenameApply, InPlaceFailuresTouchNothing) {
    TestFolder folder;
    const auto original = folder.write("scan.png", "pixels");
    SmartRenameEngine engine = makeEngine();

    SwitchableAccess denied;
    denied.allowed = false;
    const QuilloryError refused = caughtError([&] {
        (void)engine.applySynchronously(proposalFor(original, "Invoice"), RenameMode::inPlace, {}, denied,
                                        {});
    });
    EXPECT_EQ(refused.errorCase(), QuilloryError::Case::renameAccessDenied);
    // The error carries the folder's name, not the file's, because a rename needs permission on
    // the folder that holds the entry.
    EXPECT_EQ(refused.text(), folder.path().filename().string());

    // Passes the question beforehand and throws only inside performWithAccess. The exception
    // reaches the caller as the runtime_error it was, so callers must be ready for more than
    // QuilloryError.
    SwitchableAccess expired;
    expired.failing = true;
    EXPECT_THROW((void)engine.applySynchronously(proposalFor(original, "Invoice"), RenameMode::inPlace, {},
                                                 expired, {}),
                 std::runtime_error);

    const QuilloryError vanished = caughtError([&] {
        (void)engine.applySynchronously(proposalFor(folder / "gone.png", "Invoice"), RenameMode::inPlace, {},
                                        SwitchableAccess(), {});
    });
    EXPECT_EQ(vanished.errorCase(), QuilloryError::Case::renameSourceMissing);
    EXPECT_EQ(vanished.text(), "gone.png");

    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"scan.png"});
    EXPECT_FALSE(engine.undoManager().canUndo());

    // A file put under the same name while the text was read gets neither the rename nor a copy.
    RenameProposal madeForTheOldFile = proposalFor(original, "Invoice");
    // The signature has to be taken while the old file is still there; it ties the proposal to
    // that file and not just to its path.
    madeForTheOldFile.sourceSignature = FileSignature::of(original);
    // Written under another name while scan.png still exists, so the two are distinct files when
    // the rename puts this one in its place.
    folder.write("scan.new", "another picture");
    std::filesystem::rename(folder / "scan.new", original);
    for (const RenameMode mode : {RenameMode::inPlace, RenameMode::safeCopy}) {
        const QuilloryError replaced = caughtError([&] {
            (void)engine.applySynchronously(madeForTheOldFile, mode, folder / "copies", SwitchableAccess(),
                                            {});
        });
        // The path exists, yet the source counts as missing, since the file that the proposal was
        // made for is gone.
        EXPECT_EQ(replaced.errorCase(), QuilloryError::Case::renameSourceMissing) << rawValue(mode);
    }
    // No "copies" entry either: the signature is checked before the destination folder is created.
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"scan.png"});
    EXPECT_EQ(readFile(original), "another picture");
}

TEST(SmartRenameApply, ReadOnlyFolderRefusesInPlaceButAllowsARenamedCopy) {
    TestFolder folder;
    // Only this subfolder is locked, so that Out can still be created beside it for the copy at
    // the end.
    std::filesystem::create_directory(folder / "Locked");
    const auto original = folder.write("Locked/scan.png", "pixels");
    // Locked after scan.png is written, since the write would fail otherwise. Declared after the
    // TestFolder, it is also destroyed before it.
    LockedFolder locked(folder / "Locked");
    if (!locked.active()) {
        GTEST_SKIP() << "no way to make a folder read-only for this user here";
    }
    SmartRenameEngine engine = makeEngine();
    const UnrestrictedFileRenameAccess access;
    const QuilloryError refused = caughtError([&] {
        (void)engine.applySynchronously(proposalFor(original, "Invoice"), RenameMode::inPlace, {}, access,
                                        {});
    });
    EXPECT_EQ(refused.errorCase(), QuilloryError::Case::renameAccessDenied);
    EXPECT_EQ(refused.text(), "Locked");
    EXPECT_EQ(readFile(original), "pixels");

    // Copying only reads from the locked folder and writes elsewhere, so the original that refused
    // a rename can still be copied.
    const ProcessedArtifact copy = engine.applySynchronously(
        proposalFor(original, "Invoice"), RenameMode::safeCopy, folder / "Out", access, {});
    EXPECT_EQ(copy.outputURL, folder / "Out" / "Invoice.png");
    EXPECT_EQ(readFile(copy.outputURL), "pixels");
}

TEST(SmartRenameApply, AsynchronousApplyAndUndoThroughTheEngine) {
    TestFolder folder;
    const auto original = folder.write("scan.png", "pixels");
    SmartRenameEngine engine = makeEngine();
    const auto access = std::make_shared<UnrestrictedFileRenameAccess>();

    std::stop_source stopped;
    // Stopped before the call starts, so the outcome must be a cancellation and, as checked below,
    // not even the destination folder may appear.
    stopped.request_stop();
    const auto cancelled = test::boundedOutcome<ProcessedArtifact>([&](auto done) {
        engine.apply(proposalFor(original, "Invoice"), RenameMode::safeCopy, folder / "Out", access,
                     stopped.get_token(), done);
    });
    ASSERT_FALSE(succeeded(cancelled));
    EXPECT_TRUE(std::get<1>(cancelled).isCancellation());
    EXPECT_FALSE(std::filesystem::exists(folder / "Out"));

    const auto applied = test::boundedOutcome<ProcessedArtifact>([&](auto done) {
        engine.apply(proposalFor(original, "Invoice"), RenameMode::inPlace, {}, access, {}, done);
    });
    ASSERT_TRUE(succeeded(applied)) << std::get<1>(applied).description;
    EXPECT_EQ(std::get<0>(applied).outputURL, folder / "Invoice.png");
    // Metadata holds strings while the engine's undo takes a Uuid, so the id has to survive this
    // round trip for an undo to be possible.
    const std::optional<Uuid> recordID = Uuid::parse(std::get<0>(applied).metadata.at("renameUndoRecordID"));
    ASSERT_TRUE(recordID);

    const auto undone =
        test::boundedOutcome<std::filesystem::path>([&](auto done) { engine.undo(*recordID, access, {}, done); });
    ASSERT_TRUE(succeeded(undone)) << std::get<1>(undone).description;
    EXPECT_EQ(std::get<0>(undone), original);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"scan.png"});

    // The first undo used up the record, so the same id now finds nothing. The error is
    // nothingToUndo and not a missing file: the history is consulted first.
    const auto again =
        test::boundedOutcome<std::filesystem::path>([&](auto done) { engine.undo(*recordID, access, {}, done); });
    ASSERT_FALSE(succeeded(again));
    ASSERT_TRUE(std::get<1>(again).error);
    EXPECT_EQ(std::get<1>(again).error->errorCase(), QuilloryError::Case::nothingToUndo);
}

// Three ways in which the recorded path stops leading to the renamed file; all must end in the
// same error, without scan.png coming back.
TEST(SmartRenameApply, UndoAfterTheRenamedFileWasMovedDeletedOrReplacedLeavesThingsAlone) {
    enum class Change { moved, deleted, replaced };
    for (const Change change : {Change::moved, Change::deleted, Change::replaced}) {
        SCOPED_TRACE(static_cast<int>(change));
        TestFolder folder;
        const auto original = folder.write("scan.png", "pixels");
        SmartRenameEngine engine = makeEngine();
        const UnrestrictedFileRenameAccess access;
        const ProcessedArtifact result =
            engine.applySynchronously(proposalFor(original, "Invoice"), RenameMode::inPlace, {}, access, {});
        const Uuid recordID = *Uuid::parse(result.metadata.at("renameUndoRecordID"));
        switch (change) {
        case Change::moved:
            std::filesystem::create_directory(folder / "Elsewhere");
            // The file survives with its identity intact, but undo looks only at the recorded path
            // and doesn't go searching for it.
            std::filesystem::rename(result.outputURL, folder / "Elsewhere" / "Invoice.png");
            break;
        case Change::deleted:
            std::filesystem::remove(result.outputURL);
            break;
        case Change::replaced:
            // Written before the old file goes, so it can't reuse the old file's inode number.
            folder.write("Invoice.new", "a different file");
            std::filesystem::remove(result.outputURL);
            std::filesystem::rename(folder / "Invoice.new", folder / "Invoice.png");
            break;
        }
        // Asks the manager directly instead of going through the engine's callback, so the error
        // arrives as an exception that caughtError can take.
        const QuilloryError error = caughtError([&] { (void)engine.undoManager().undo(recordID, access); });
        EXPECT_EQ(error.errorCase(), QuilloryError::Case::renameSourceMissing);
        EXPECT_EQ(error.text(), "Invoice.png");
        EXPECT_FALSE(std::filesystem::exists(original));
        if (change == Change::replaced) {
            // A name check alone would have moved this stranger to scan.png; the identity kept in
            // the record prevents that.
            EXPECT_EQ(readFile(folder / "Invoice.png"), "a different file");
        }
        EXPECT_FALSE(engine.undoManager().canUndo()); // such a record can never succeed again
    }
}
