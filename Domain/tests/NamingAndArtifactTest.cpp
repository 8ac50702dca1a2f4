// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileError.h"
#include "FileSizing.h"
#include "OutputNaming.h"
#include "PrivateFiles.h"
#include "ProcessedArtifact.h"
#include "QuilloryError.h"
#include "TestFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace quillory;
using test::readFile;
using test::TestFolder;

// Probing starts at the plain name, continues with _2, _3 and so on, and stops at the first one
// not taken. The files written between the calls move the answer along one step at a time.
TEST(OutputNaming, FirstFreeNameWins) {
    const TestFolder folder;
    EXPECT_EQ(OutputNaming::uniqueURL(folder.path(), "photo_compressed", "jpg"),
              folder / "photo_compressed.jpg");
    folder.write("photo_compressed.jpg", "1");
    EXPECT_EQ(OutputNaming::uniqueURL(folder.path(), "photo_compressed", "jpg"),
              folder / "photo_compressed_2.jpg");
    folder.write("photo_compressed_2.jpg", "2");
    // With _2 and _5 taken and _3 free, the answer must be _3. A search that added one to the
    // highest number would give _6 and fail here.
    folder.write("photo_compressed_5.jpg", "5");
    EXPECT_EQ(OutputNaming::uniqueURL(folder.path(), "photo_compressed", "jpg"),
              folder / "photo_compressed_3.jpg");

    std::filesystem::create_directory(folder / "notes"); // a folder counts as taken
    // An empty extension adds no dot, so the result is "notes_2" and not "notes_2.".
    EXPECT_EQ(OutputNaming::uniqueURL(folder.path(), "notes", ""), folder / "notes_2");
    // An empty stem is used as it stands, so uniqueURL can return a name that starts with a dot.
    // Stripping leading dots is the work of outputStem.
    EXPECT_EQ(OutputNaming::uniqueURL(folder.path(), "", "png"), folder / ".png");
    // The link's target does not exist, so a check that follows links would call the name free.
    // The link itself has to count.
    std::filesystem::create_symlink(folder / "nowhere", folder / "dangling.txt"); // so does a dangling link
    EXPECT_EQ(OutputNaming::uniqueURL(folder.path(), "dangling", "txt"), folder / "dangling_2.txt");
    // Only the stem of the source is used: its folder gives way to the given one and ".HEIC" to
    // "png", while the space stays.
    EXPECT_EQ(OutputNaming::derivedURL("/elsewhere/IMG 1.HEIC", "_cutout", "png", folder.path()),
              folder / "IMG 1_cutout.png");
}

// An output never comes out hidden, and never carries a line break or another control character.
TEST(OutputNaming, OutputStemsAreVisibleOneLineNames) {
    // The extension goes first, then the leading dots. "..dots..jpg" becomes "..dots.", then
    // "dots.", and "...jpg" leaves nothing but the suffix. A control character inside the name
    // becomes an underscore, while those at the end vanish. U+0085 shows that the check works on
    // characters and not bytes: U+65E5 holds the byte 0x97 in UTF-8 and must survive.
    const std::pair<const char*, const char*> cases[] = {
        {"/in/photo.jpg", "photo_compressed"},
        {"/in/a.b.pdf", "a.b_compressed"},
        {"/in/..dots..jpg", "dots._compressed"},
        {"/in/.env.png", "env_compressed"},
        {"/in/...jpg", "_compressed"},
        {"/in/two\nlines.png", "two_lines_compressed"},
        {"/in/tab\tand\rreturn.png", "tab_and_return_compressed"},
        {"/in/bell\x07\x7f\u0085.png", "bell_compressed"},
        {"/in/caf\u00e9 \u65e5\u672c.png", "caf\u00e9 \u65e5\u672c_compressed"},
    };
    for (const auto& [source, stem] : cases) {
        EXPECT_EQ(OutputNaming::outputStem(source, "_compressed"), stem) << source;
    }
    const TestFolder folder;
    // derivedURL has to pass through the same cleaning as outputStem, or the output would be named
    // "..dots._compressed.jpg" and be hidden.
    EXPECT_EQ(OutputNaming::derivedURL("/in/..dots..jpg", "_compressed", "jpg", folder.path()),
              folder / "dots._compressed.jpg");
}

TEST(OutputNaming, MoveNeverReplaces) {
    const TestFolder folder;
    const auto source = folder.write("a.txt", "source");
    const auto taken = folder.write("b.txt", "taken");
    // A try block is used in place of EXPECT_THROW because the code and path of the caught error
    // are checked too. FAIL is reached only if the move returns normally.
    try {
        OutputNaming::moveWithoutOverwriting(source, taken);
        FAIL() << "moved onto an existing file";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::Code::fileWriteFileExists);
        // The path in the error is the occupied destination, not the source.
        EXPECT_EQ(error.path(), taken);
    }
    // A refused move must leave both ends as they were: the source still in place and the
    // destination with its own bytes.
    EXPECT_EQ(readFile(source), "source");
    EXPECT_EQ(readFile(taken), "taken");

    try {
        // A missing source must not be mistaken for an occupied destination. It gets the general
        // write code, and posixCode carries the errno that tells the cause.
        OutputNaming::moveWithoutOverwriting(folder / "missing.txt", folder / "c.txt");
        FAIL() << "moved a missing file";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::Code::fileWriteUnknown);
        EXPECT_EQ(error.posixCode(), ENOENT);
    }

    OutputNaming::moveWithoutOverwriting(source, folder / "c.txt");
    EXPECT_FALSE(std::filesystem::exists(source));
    EXPECT_EQ(readFile(folder / "c.txt"), "source");
}

// File systems without an exclusive rename report it as EINVAL (or ENOSYS/EOPNOTSUPP), and a move between
// volumes (or between folders, under the first Landlock version) as EXDEV; those without hard links refuse
// the link too. Each fallback must still refuse an existing destination.
class MoveFallback : public ::testing::Test {
protected:
    // fileSystemCalls() returns a reference to a shared table, so a replaced call would stay in
    // force for later tests. GoogleTest runs TearDown even after a failed ASSERT, which makes this
    // the right place to put the table back.
    void TearDown() override { OutputNaming::detail::fileSystemCalls() = saved_; }
    // Replaces the rename with one that fails with EXDEV or EINVAL, and the link too if linksWork
    // is false. It never puts a working link back: after a call with false, a later call with true
    // still finds the refusing one until TearDown.
    void withoutExclusiveRename(bool linksWork, bool acrossVolumes = false) {
        auto& calls = OutputNaming::detail::fileSystemCalls();
        calls.exclusiveRename = acrossVolumes ? +[](const char*, const char*) { errno = EXDEV; return -1; }
                                              : +[](const char*, const char*) { errno = EINVAL; return -1; };
        if (!linksWork) {
            calls.hardLink = [](const char*, const char*) {
                errno = EPERM;
                return -1;
            };
        }
    }
    TestFolder folder;

private:
    // A copy of the table, taken while the fixture is constructed and so before a test body can
    // change it.
    OutputNaming::detail::FileSystemCalls saved_ = OutputNaming::detail::fileSystemCalls();
};

TEST_F(MoveFallback, LinkThenCopyStandInAndStillRefuseExistingFiles) {
    // The passes cover the hard link, the copy after EINVAL and the copy after EXDEV. The pass
    // with working links must come first, since withoutExclusiveRename does not restore the link
    // call.
    for (const auto& [linksWork, acrossVolumes] : {std::pair{true, false}, {false, false}, {false, true}}) {
        withoutExclusiveRename(linksWork, acrossVolumes);
        // Each pass needs a new source because the move uses it up. Its mode is then set to 0755,
        // so that a kept file can be told from a newly created one below.
        const auto source = folder.write("src.bin", "payload");
        ::chmod(source.c_str(), 0755);
        const auto destination = folder / "dst.bin";
        OutputNaming::moveWithoutOverwriting(source, destination);
        EXPECT_FALSE(std::filesystem::exists(source)) << linksWork;
        EXPECT_EQ(readFile(destination), "payload") << linksWork;
        struct stat info {};
        // ASSERT stops here on failure, since the mode compared next would then not come from the
        // file. The mask 07777 drops the file type bits and keeps only the permissions.
        ASSERT_EQ(::stat(destination.c_str(), &info), 0);
        // A link keeps the file; a copy gets a result's mode (what is moved is placed as a result).
        EXPECT_EQ(info.st_mode & 07777, linksWork ? 0755u : PrivateFiles::resultFileMode()) << linksWork;

        // The destination now exists, so the same fallback must refuse a second move and leave
        // both files unchanged.
        const auto another = folder.write("src2.bin", "other");
        EXPECT_THROW(OutputNaming::moveWithoutOverwriting(another, destination), FileError);
        EXPECT_EQ(readFile(destination), "payload");
        EXPECT_EQ(readFile(another), "other");
        // Both names must be free again, or the next pass would meet an occupied destination on
        // its first move.
        std::filesystem::remove(destination);
        std::filesystem::remove(another);
    }
}

TEST_F(MoveFallback, AFailedCopyRemovesItsPartialDestination) {
    // With rename and link both refused, only the copy is left, the one route that can stop
    // halfway through a file.
    withoutExclusiveRename(false);
    // The source is written before the limit is lowered. Its 256 KiB are far above the 4 KiB
    // allowed later, so the copy runs into the limit.
    const auto source = folder.write("big.bin", std::string(256 * 1024, 'x'));
    const auto destination = folder / "big-copy.bin";
    // Make writes beyond 4 KiB fail in this process, as a full disk would.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored by now. Its default action would end the process, whereas an ignored
    // signal lets the write return an error that the copy can handle.
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    rlimit limited = previous;
    limited.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    // EXPECT and not ASSERT: the test must go on after a failure so that the limit and the signal
    // handler are restored.
    EXPECT_THROW(OutputNaming::moveWithoutOverwriting(source, destination), FileError);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    // The handler comes back after the limit, so there is no moment with a low limit and the
    // earlier signal handling.
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(std::filesystem::exists(destination));
    EXPECT_EQ(std::filesystem::file_size(source), 256u * 1024u);
}

TEST(FileSizing, MeasuresFilesAndNeverFails) {
    const TestFolder folder;
    EXPECT_EQ(FileSizing::byteCount(folder.write("five.txt", "12345")), 5);
    // A missing file counts as 0 bytes instead of raising an error, so callers can measure without
    // checking first.
    EXPECT_EQ(FileSizing::byteCount(folder / "missing"), 0);
}

TEST(SizeDeltaMetrics, SavedBytesAndPercentage) {
    struct Case {
        std::int64_t original, output, saved, percent;
    };
    // Growth is held at a saving of 0 and never becomes negative. An original of zero or less
    // gives 0 percent, which avoids dividing by it. For 3 to 2 the saving is 1 of 3, and 33.3
    // rounds to 33.
    const Case cases[] = {
        {1000, 995, 5, 1},  // half a percent rounds away from zero
        {1000, 1005, 0, 0}, // grew
        {0, 10, 0, 0},      // empty original
        {1000, 0, 1000, 100}, {3, 2, 1, 33}, {-5, 1, 0, 0},
    };
    for (const auto& c : cases) {
        const SizeDeltaMetrics metrics{c.original, c.output};
        EXPECT_EQ(metrics.savedBytes(), c.saved) << c.original << " -> " << c.output;
        EXPECT_EQ(metrics.savedPercentage(), c.percent) << c.original << " -> " << c.output;
    }
}

TEST(SizeDeltaMetrics, BadgeShowsBothSizesAndTheSaving) {
    // The saving is 1,760,000 of 2,400,000 bytes, or 73.3 percent, shown as 73.
    EXPECT_EQ((SizeDeltaMetrics{2'400'000, 640'000}).badgeText(), "2.4 MB \u2192 640 KB (-73%)");
    // Any count from 1 to 999 bytes shows as at least 1 KB, so 500, 600 and the growth of 100
    // bytes all read "1 KB". Only a true zero reads "0 KB".
    EXPECT_EQ((SizeDeltaMetrics{500, 600}).badgeText(), "1 KB \u2192 1 KB (+1 KB)");
    // A 12 KB clip's 201 KB GIF grew: never "-0%".
    EXPECT_EQ((SizeDeltaMetrics{12'000, 201'000}).badgeText(), "12 KB \u2192 201 KB (+189 KB)");
    // Equal sizes take the percentage form; the "+" form needs real growth.
    EXPECT_EQ((SizeDeltaMetrics{1'000, 1'000}).badgeText(), "1 KB \u2192 1 KB (-0%)");
    // A given text takes the place of the percentage. Megabytes carry one decimal, so 1.09 shows
    // as 1.1 and both sizes look alike.
    EXPECT_EQ((SizeDeltaMetrics{1'100'000, 1'090'000}).badgeText("metadata removed"),
              "1.1 MB \u2192 1.1 MB (metadata removed)");
    EXPECT_EQ(formatByteCount(0), "0 KB");
    // Units step by 1000, not 1024. Gigabytes keep two decimals, and a whole number drops them, as
    // "1 MB" shows below.
    EXPECT_EQ(formatByteCount(3'210'000'000), "3.21 GB");
    EXPECT_EQ(formatByteCount(1'000'000), "1 MB");
}

TEST(ProcessedArtifact, FactoryRequiresTheOutput) {
    const TestFolder folder;
    const auto source = folder.write("in.png", std::string(1000, 'a'));
    // The source exists but the output was never written, so make must refuse. The error carries
    // just the file name, not the whole path.
    try {
        (void)ProcessedArtifact::make(source, folder / "out.png", DropActionKind::compress);
        FAIL();
    } catch (const QuilloryError& error) {
        EXPECT_EQ(error, QuilloryError::outputWriteFailed("out.png"));
    }
    const auto output = folder.write("out.png", std::string(400, 'b'));
    const auto artifact = ProcessedArtifact::make(source, output, DropActionKind::compress, std::nullopt,
                                                  {{ArtifactMetadataKey::preset, "imageWebP"}});
    EXPECT_EQ(artifact.actionHistory, std::vector{DropActionKind::compress});
    // Nobody passed these sizes in: make measured the two files on disk.
    EXPECT_EQ(artifact.sizeMetrics, (SizeDeltaMetrics{1000, 400}));
    EXPECT_EQ(artifact.metadata.at("preset"), "imageWebP");

    std::filesystem::remove(source); // a vanished source still gives an artifact, measured as 0
    const auto orphan = ProcessedArtifact::make(source, output, DropActionKind::beautify);
    EXPECT_EQ(orphan.sizeMetrics, (SizeDeltaMetrics{0, 400}));
    EXPECT_EQ(orphan.sizeMetrics->savedPercentage(), 0);
}

// The second step starts from the first one's output. chained() takes the source and starting size
// from the previous artifact, the identity, output, metadata and date from the next, and joins the
// histories oldest first.
TEST(ProcessedArtifact, ChainingDescribesTheWholeChain) {
    const TestFolder folder;
    // The file holds 800 bytes while the record below says 1000. The difference shows whether a
    // chained size was taken from the record or measured from the file.
    const auto first = folder.write("first.png", std::string(800, 'a'));
    ProcessedArtifact previous{Uuid::random(),
                               first,
                               folder / "mid.png",
                               {DropActionKind::compress},
                               SizeDeltaMetrics{1000, 500},
                               std::string("old text"),
                               {{"preset", "x"}},
                               Date{}};
    ProcessedArtifact next{Uuid::random(),
                           folder / "mid.png",
                           folder / "last.png",
                           {DropActionKind::beautify},
                           SizeDeltaMetrics{500, 700},
                           std::nullopt,
                           {{"aspect", "auto"}},
                           Date{} + std::chrono::hours(1)};

    const auto chained = next.chained(previous);
    EXPECT_EQ(chained.id, next.id);
    EXPECT_EQ(chained.sourceURL, first);
    EXPECT_EQ(chained.outputURL, next.outputURL);
    EXPECT_EQ(chained.actionHistory, (std::vector{DropActionKind::compress, DropActionKind::beautify}));
    // The chain runs from 1000 to 700; the 500 in the middle drops out.
    EXPECT_EQ(chained.sizeMetrics, (SizeDeltaMetrics{1000, 700}));
    // The next step has no text of its own, so the earlier one is carried over.
    EXPECT_EQ(chained.extractedText, "old text");
    // Metadata is replaced, not merged: "preset" from the first step is gone.
    EXPECT_EQ(chained.metadata, (ArtifactMetadata{{"aspect", "auto"}}));
    EXPECT_EQ(chained.createdAt, next.createdAt);

    next.extractedText = ""; // an empty text counts as present
    EXPECT_EQ(next.chained(previous).extractedText, "");

    previous.sizeMetrics.reset(); // the previous source is measured anew
    EXPECT_EQ(next.chained(previous).sizeMetrics, (SizeDeltaMetrics{800, 700}));
    // Without metrics on the next step there is no output size to report, so the chain has no
    // metrics either.
    next.sizeMetrics.reset();
    EXPECT_EQ(next.chained(previous).sizeMetrics, std::nullopt);
}

TEST(ProcessedArtifact, AlreadyOptimalOnlyForTheExactText) {
    ProcessedArtifact artifact;
    EXPECT_FALSE(artifact.isAlreadyOptimal());
    // Only the exact lower-case "true" counts. Other spellings of yes, and an empty value, mean
    // no.
    for (const char* value : {"True", "1", "yes", ""}) {
        artifact.metadata[ArtifactMetadataKey::alreadyOptimal] = value;
        EXPECT_FALSE(artifact.isAlreadyOptimal()) << value;
    }
    artifact.metadata[ArtifactMetadataKey::alreadyOptimal] = "true";
    EXPECT_TRUE(artifact.isAlreadyOptimal());
}

TEST(ProcessedArtifact, CodedFormRoundTripsAndLeavesOutAbsentOptionals) {
    ProcessedArtifact artifact{Uuid::random(),
                               "/in/a.png",
                               "/out/a_compressed.png",
                               {DropActionKind::compress, DropActionKind::beautify},
                               std::nullopt,
                               std::nullopt,
                               {{"preset", "imageSmart"}},
                               Date(std::chrono::seconds(1'700'000'000))};
    nlohmann::json coded = artifact;
    // An absent optional leaves its key out altogether instead of storing a null.
    EXPECT_FALSE(coded.contains("sizeMetrics"));
    EXPECT_FALSE(coded.contains("extractedText"));
    EXPECT_EQ(coded.get<ProcessedArtifact>(), artifact);
    artifact.sizeMetrics = SizeDeltaMetrics{10, 5};
    artifact.extractedText = "text";
    EXPECT_EQ(nlohmann::json(artifact).get<ProcessedArtifact>(), artifact);
    // Unlike the two optionals, metadata is a required key: a record without it must be rejected
    // and not read as empty.
    coded.erase("metadata");
    EXPECT_THROW((void)coded.get<ProcessedArtifact>(), nlohmann::json::exception);
}

TEST(RenameProposal, FilenameHasNoTrailingDot) {
    RenameProposal proposal{"/a/IMG_1.png", "2024-05_Receipt_Coffee", "png", "text", "en", false};
    EXPECT_EQ(proposal.proposedFilename(), "2024-05_Receipt_Coffee.png");
    // An empty extension must drop the dot too, since the dot belongs to the extension and not to
    // the title.
    proposal.fileExtension.clear();
    EXPECT_EQ(proposal.proposedFilename(), "2024-05_Receipt_Coffee");
    EXPECT_EQ(nlohmann::json(proposal).get<RenameProposal>(), proposal);
    // The identity of the file it was made for travels with it, birth time or not.
    proposal.sourceSignature = FileSignature{(std::int64_t{1} << 40) + 7, 0xFFFFFFFFFFFFFFF0ULL, -5};
    // Equality needs every integer to survive JSON unrounded. The first value does not fit in 32
    // bits, the second is above the signed 64-bit range and would be rounded as a double, and the
    // third is negative.
    EXPECT_EQ(nlohmann::json(proposal).get<RenameProposal>(), proposal);
    proposal.sourceSignature->birthNanoseconds.reset();
    EXPECT_EQ(nlohmann::json(proposal).get<RenameProposal>(), proposal);
}
