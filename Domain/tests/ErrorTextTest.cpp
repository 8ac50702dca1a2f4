// SPDX-License-Identifier: GPL-3.0-or-later
#include "CoreL10n.h"
#include "QuilloryError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <string>

using namespace quillory;

TEST(QuilloryError, EveryCaseHasItsMessage) {
    // For outputWriteFailed the errno picks the sentence: ENOSPC and EDQUOT share one, EACCES and
    // EPERM another, and EIO reads the same as no errno at all. Two rows separate the picture
    // limits: 20000 x 20000 is 400 megapixels and breaks the limit of 250, while 200000 x 10 is
    // only 2 megapixels but breaks the limit on a side. Stage names such as "png-finalize" don't
    // appear in the expected messages.
    const std::pair<QuilloryError, const char*> cases[] = {
        {QuilloryError::unsupportedFileType("a.zip"), "a.zip isn't a supported file type for this action."},
        {QuilloryError::fileNotReadable("a.png"), "Couldn't read a.png."},
        {QuilloryError::imageDecodingFailed("a.png"), "Couldn't open a.png as an image."},
        {QuilloryError::noForegroundSubjectDetected(),
         "No clear foreground subject was found. The original is untouched."},
        {QuilloryError::renderPipelineFailed("pdf: page bitmap"), "Rendering failed. Please try again."},
        {QuilloryError::encodingFailed("png-finalize"), "Couldn't encode the output file."},
        {QuilloryError::outputWriteFailed("out.png"), "Couldn't save out.png."},
        {QuilloryError::outputWriteFailed("out.png", EIO), "Couldn't save out.png."},
        {QuilloryError::outputWriteFailed("out.png", ENOSPC),
         "There isn't enough free space to save out.png."},
        {QuilloryError::outputWriteFailed("out.png", EDQUOT),
         "There isn't enough free space to save out.png."},
        {QuilloryError::outputWriteFailed("out.png", EROFS),
         "Couldn't save out.png because the disk is read-only."},
        {QuilloryError::outputWriteFailed("out.png", EACCES),
         "Couldn't save out.png because writing to the folder isn't permitted."},
        {QuilloryError::outputWriteFailed("out.png", EPERM),
         "Couldn't save out.png because writing to the folder isn't permitted."},
        {QuilloryError::videoHasNoVideoTrack(), "This file has no video track."},
        {QuilloryError::videoTooLongForTarget(61, 24'641'536),
         "This 2-minute video can't fit in 23.5 MB and still look good. Try Email 25MB or trim it first."},
        {QuilloryError::targetSizeUnreachable(9'646'899, 12'000'000), "Couldn't get this video under 9.2 MB."},
        {QuilloryError::pdfLoadFailed("a.pdf"), "Couldn't open a.pdf as a PDF."},
        {QuilloryError::noTextRecognized(), "No text was found in this file."},
        {QuilloryError::renameAccessDenied("Documents"),
         "Quillory needs permission to rename files in Documents."},
        {QuilloryError::renameSourceMissing("a.png"), "a.png was moved or deleted."},
        {QuilloryError::nothingToUndo(), "Nothing to undo."},
        {QuilloryError::subjectModelMissing("/usr/share/quillory/models/isnet-768.onnx: not found"),
         "Cut Out's subject model is missing or damaged. Reinstall Quillory to restore it."},
        {QuilloryError::engineStopped("photo.heic"), "The engine stopped while processing photo.heic"},
        {QuilloryError::processingTimeExceeded("big.pdf"),
         "big.pdf took too long to process and was stopped."},
        {QuilloryError::fileTooLarge("wide.png", {SizeLimit::picturePixels, 20000, 20000}),
         "wide.png is too large to process (20000 x 20000 pixels; at most 250 megapixels)."},
        {QuilloryError::fileTooLarge("strip.png", {SizeLimit::picturePixels, 200000, 10}),
         "strip.png is too large to process (200000 x 10 pixels; at most 100000 pixels a side)."},
        {QuilloryError::fileTooLarge("clip.mp4", {SizeLimit::videoFrame, 16000, 16000}),
         "clip.mp4 is too large to process (16000 x 16000 pixels; videos of at most 8192 x 4352 pixels)."},
        {QuilloryError::fileTooLarge("bomb.pdf", {SizeLimit::pdfContent, 536870912, 0}),
         "bomb.pdf is too large to process (its content unpacks to more than 512.0 MB)."},
    };
    for (const auto& [error, message] : cases) {
        // The messages carry no case name, so what() is printed on a failure to tell which row it
        // came from.
        EXPECT_EQ(error.localizedDescription(), message) << error.what();
    }
}

TEST(QuilloryError, VideoNumbers) {
    // Seconds are rounded up to whole minutes: 61 gives 2, exactly 120 stays 2, and half a second
    // counts as 1. A negative length gives 0.
    const std::tuple<double, std::int64_t> minutes[] = {{61, 2}, {120, 2}, {600, 10}, {0.5, 1}, {-3, 0}};
    for (const auto& [seconds, expected] : minutes) {
        EXPECT_EQ(CoreL10n::wholeMinutes(seconds), expected) << seconds;
    }
    // NaN and infinity have no meaningful length and give 0, whereas a finite value too large for
    // the result, such as 1e300 below, is held at the maximum. Converting any of them straight to
    // an integer would be undefined behaviour in C++.
    EXPECT_EQ(CoreL10n::wholeMinutes(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(CoreL10n::wholeMinutes(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(CoreL10n::wholeMinutes(1e300), std::numeric_limits<std::int64_t>::max());
    // A megabyte here is 1,048,576 bytes: 24,641,536 divided by that is exactly 23.5, and
    // 9,646,899 comes to just under 9.2, which rounds to it.
    EXPECT_EQ(CoreL10n::megabytesText(24'641'536), "23.5");
    EXPECT_EQ(CoreL10n::megabytesText(9'646'899), "9.2");
}

// Numbers in messages read the same in every locale. The process takes its number format from the
// environment (every Qt application does), and German settings write a decimal comma.
TEST(QuilloryError, VideoNumbersKeepTheirPointUnderADecimalCommaLocale) {
    // With a null pointer setlocale only reports the current setting. The result is copied into a
    // string because a later setlocale call may overwrite the storage it points to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // A failed setlocale leaves the locale as it was, so the skip has nothing to restore.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed here (scripts/deps --tests generates it)";
    }
    // The locale belongs to the whole process, so it must be put back for the tests that run
    // afterwards. A destructor does this even when the ASSERT below leaves the test early.
    struct Restore {
        std::string locale;
        ~Restore() { std::setlocale(LC_ALL, locale.c_str()); }
    } restore{previous};
    // Proves that the decimal comma is really in force; without it the checks below could pass
    // without testing anything.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_EQ(CoreL10n::megabytesText(9'646'899), "9.2");
    EXPECT_EQ(QuilloryError::targetSizeUnreachable(9'646'899, 12'000'000).localizedDescription(),
              "Couldn't get this video under 9.2 MB.");
    EXPECT_EQ(
        QuilloryError::videoTooLongForTarget(61, 24'641'536).localizedDescription(),
        "This 2-minute video can't fit in 23.5 MB and still look good. Try Email 25MB or trim it first.");
}

// The message names the user's file; what failed inside it stays in the detail, which only diagnostics show.
TEST(QuilloryError, StageDetailsStayOutOfMessagesAndComparisons) {
    // The error starts with an empty file name and only a detail, and namingFile fills in the name
    // later, where the user's file is known.
    const QuilloryError chunk = QuilloryError::imageDecodingFailed({}, "png chunk").namingFile("Holiday.png");
    // The right side has no detail, so this holds only because equality leaves the detail out.
    EXPECT_EQ(chunk, QuilloryError::imageDecodingFailed("Holiday.png"));
    EXPECT_EQ(chunk.detail(), "png chunk");
    EXPECT_EQ(chunk.localizedDescription(), "Couldn't open Holiday.png as an image.");
    // The diagnostic text does include the detail, after the file name and a colon.
    EXPECT_STREQ(chunk.what(), "imageDecodingFailed(Holiday.png: png chunk)");

    const QuilloryError page = QuilloryError::pdfLoadFailed("Report.pdf", "page 3");
    EXPECT_EQ(page.localizedDescription(), "Couldn't open Report.pdf as a PDF.");
    EXPECT_EQ(page.namingFile("Other.pdf").text(), "Report.pdf"); // an error that names its file keeps it
    // The text of encodingFailed is a stage, not a file name, and namingFile leaves it in place.
    EXPECT_EQ(QuilloryError::encodingFailed("png-finalize").namingFile("a.png").text(), "png-finalize");
}

// The text given to encodingFailed is payload and counts in comparisons, unlike the separate
// detail of the errors above. Two cases with the same text still differ, and so do two errors that
// differ only in their second number.
TEST(QuilloryError, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(QuilloryError::encodingFailed("a"), QuilloryError::encodingFailed("a"));
    EXPECT_NE(QuilloryError::encodingFailed("a"), QuilloryError::encodingFailed("b"));
    EXPECT_NE(QuilloryError::encodingFailed("a"), QuilloryError::renderPipelineFailed("a"));
    EXPECT_NE(QuilloryError::targetSizeUnreachable(1, 2), QuilloryError::targetSizeUnreachable(1, 3));
}

// Pins the exact English wording, so rewording a title means changing it here as well.
TEST(CoreL10n, Titles) {
    EXPECT_EQ(CoreL10n::actionTitle(DropActionKind::smartRename), "AI Rename");
    EXPECT_EQ(CoreL10n::actionTitle(DropActionKind::cutout), "Cut Out");
    EXPECT_EQ(CoreL10n::presetTitle(CompressionPreset::videoWeChatHD), "HD Share");
    EXPECT_EQ(CoreL10n::presetTitle(CompressionPreset::imageStripExifOnly), "Strip EXIF");
    EXPECT_EQ(CoreL10n::aspectTitle(BeautifyAspectRatio::automatic), "Auto");
    EXPECT_EQ(CoreL10n::aspectTitle(BeautifyAspectRatio::landscape16x9), "16:9");
    EXPECT_EQ(CoreL10n::aspectTitle(BeautifyAspectRatio::portrait3x4), "3:4");
    EXPECT_EQ(CoreL10n::alreadyOptimal(), "Already optimal (saved 0%)");
    EXPECT_EQ(CoreL10n::mergePDFs(3), "Merge & compress 3 PDFs");
    EXPECT_EQ(CoreL10n::renameCopyTextOnly(), "Copy Text (OCR)");
}

// What a write went through (a staged file's UUID name, a session folder) means nothing to the user: the
// error names the user's file, keeps the cause, and keeps the written name for diagnosis.
TEST(QuilloryError, AWriteFailureNamesTheUsersFile) {
    const QuilloryError staged = QuilloryError::outputWriteFailed("BED37956-0C1A.jpg", ENOSPC);
    // Unlike namingFile, concerning replaces a name that is already set: the staged name moves
    // into the detail, "photo.jpg" takes its place, and the errno stays, so the message can still
    // speak of free space.
    const QuilloryError named = staged.concerning("photo.jpg");
    EXPECT_EQ(named, QuilloryError::outputWriteFailed("photo.jpg", ENOSPC));
    EXPECT_EQ(named.detail(), "BED37956-0C1A.jpg");
    EXPECT_EQ(named.localizedDescription(), "There isn't enough free space to save photo.jpg.");
    // The parts run from the user's file through the written name to the system's text for the
    // errno. That last part is the English wording of ENOSPC on Linux.
    EXPECT_STREQ(named.what(), "outputWriteFailed(photo.jpg: BED37956-0C1A.jpg: No space left on device)");
    EXPECT_NE(named, QuilloryError::outputWriteFailed("photo.jpg")) << "the cause is part of the error";
    // Other errors are about the file they name already.
    EXPECT_EQ(QuilloryError::pdfLoadFailed("a.pdf").concerning("b.pdf"),
              QuilloryError::pdfLoadFailed("a.pdf"));
    // The stage name isn't replaced here either: concerning returns this error unchanged.
    EXPECT_EQ(QuilloryError::encodingFailed("png-finalize").concerning("b.png"),
              QuilloryError::encodingFailed("png-finalize"));
}
