// SPDX-License-Identifier: GPL-3.0-or-later
#include "BoundedWait.h"
#include "FileError.h"
#include "MediaCompressor.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>

using namespace quillory;
using test::TestFolder;

namespace {

// A compressor that writes `contents` as its staged output, with the given metadata.
FamilyCompressor writingCompressor(std::string contents, ArtifactMetadata metadata = {}) {
    // Captures by value because the returned function outlives this call and its parameters.
    return [contents, metadata](const std::filesystem::path& input, const std::filesystem::path& workFolder,
                                CompressionPreset, const ProgressHandler&, std::stop_token) {
        // extension() includes the dot, so "Report.pdf" gives ".pdf" and then "pdf". A name
        // without an extension, such as "scan", gives an empty string, where substr(1) would
        // throw; "bin" stands in, and the placement test expects scan_compressed.bin for it.
        std::string extension = input.extension().string();
        extension = extension.empty() ? "bin" : extension.substr(1);
        const auto staged = stagedFileURL(workFolder, extension);
        // The temporary stream is flushed and closed at the end of this statement, so the staged
        // file is complete before its path is returned.
        std::ofstream(staged) << contents;
        return StagedOutput{staged, extension, metadata};
    };
}

FamilyCompressors fakeCompressors() {
    FamilyCompressors compressors;
    compressors.image = writingCompressor("img");
    compressors.video = writingCompressor("vid");
    // Ignores the input's extension and stages a .gif, unlike writingCompressor. That difference
    // is what lets clip.mov end up as clip.gif in the placement test.
    compressors.gif = [](const std::filesystem::path&, const std::filesystem::path& workFolder, CompressionPreset,
                         const ProgressHandler&, std::stop_token) {
        const auto staged = stagedFileURL(workFolder, "gif");
        std::ofstream(staged) << "GIF89a";
        return StagedOutput{staged, "gif", {}};
    };
    // Puts its own value under the preset key, so a test can prove that MediaCompressor overwrites
    // it with the preset that was asked for.
    compressors.pdf = writingCompressor("%PDF-1.4 small", {{ArtifactMetadataKey::preset, "compressor's own"}});
    compressors.mergePDFs = [](const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& merged,
                               std::stop_token) {
        // Writes the sorted input names instead of a real PDF. The stream closes when the lambda
        // returns, before the merged path is used by the next step.
        std::ofstream out(merged);
        for (const auto& input : sortedByFileName(inputs)) {
            out << input.filename().string() << ";";
        }
    };
    return compressors;
}

// Turns the callback interface into a plain return value: boundedOutcome supplies the completion
// handler and hands back the outcome passed to it. The default stop token cannot be triggered, so
// callers that don't test cancellation can leave it out.
Outcome<ProcessedArtifact> compressNow(
    MediaCompressor& compressor, const std::filesystem::path& input, CompressionPreset preset,
    const std::filesystem::path& outputDirectory, ProgressHandler progress = [](double) {},
    std::stop_token stop = {}) {
    return test::boundedOutcome<ProcessedArtifact>([&](Completion<ProcessedArtifact> done) {
        compressor.compress(input, preset, outputDirectory, progress, stop, done);
    });
}

// Gives no value for a success, so comparing the result with an expected error also fails when the
// call unexpectedly succeeded.
std::optional<QuilloryError> errorOf(const Outcome<ProcessedArtifact>& outcome) {
    return succeeded(outcome) ? std::nullopt : std::get<Failure>(outcome).error;
}

bool hasWorkFolder(const std::filesystem::path& folder) {
    // A missing folder counts as having no work folder. Without this check directory_iterator
    // would throw for calls that were refused before the output folder was made.
    if (!std::filesystem::exists(folder)) {
        return false;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // rfind with position 0 can match only at the start of the name, so this is a prefix test
        // and doesn't search the rest of the name.
        if (entry.path().filename().string().rfind(MediaCompressor::kWorkFolderPrefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

const std::string kPDF = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
// The explicit length keeps the zero bytes; built from the literal alone, the string would end at
// the first \0, after the 8 signature bytes. The 33 bytes are the signature (8) plus a whole IHDR
// chunk: length 4, type 4, data 13 and CRC 4.
const std::string kPNG("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);

} // namespace

TEST(MediaCompressor, PlacesResultsUnderFreeNames) {
    const TestFolder folder;
    MediaCompressor compressor(fakeCompressors());
    const auto outputDirectory = folder / "out";
    struct Case {
        std::string input, contents;
        CompressionPreset preset;
        std::string expected;
    };
    // The rows depend on their order, since they share one output folder. The first Report.pdf
    // takes Report_compressed.pdf, so the second must get the suffix _2. Only the last extension
    // is cut, so a.b.pdf keeps "a.b". The GIF conversion adds no "_compressed", and shot.png stays
    // a .png under the WebP preset because the fake returns the input's extension.
    const Case cases[] = {
        {"Report.pdf", kPDF, CompressionPreset::pdfScreen144DPI, "Report_compressed.pdf"},
        {"Report.pdf", kPDF, CompressionPreset::pdfScreen144DPI, "Report_compressed_2.pdf"},
        {"a.b.pdf", kPDF, CompressionPreset::pdfEmail96DPI, "a.b_compressed.pdf"},
        {"scan", kPDF, CompressionPreset::pdfEmail96DPI, "scan_compressed.bin"},
        {"clip.mov", "....ftypqt  ", CompressionPreset::videoToGIF, "clip.gif"},
        {"shot.png", kPNG, CompressionPreset::imageWebP, "shot_compressed.png"},
    };
    for (const auto& c : cases) {
        const auto input = folder.path() / c.input;
        // The second Report.pdf row reuses the file from the first, so the two calls differ only
        // in what the output folder already holds.
        if (!std::filesystem::exists(input)) {
            folder.write(c.input, c.contents);
        }
        const auto outcome = compressNow(compressor, input, c.preset, outputDirectory);
        // GoogleTest evaluates the streamed text only when the assertion fails, so
        // std::get<Failure> isn't reached on a success.
        ASSERT_TRUE(succeeded(outcome)) << c.input << ": " << std::get<Failure>(outcome).description;
        const auto& artifact = std::get<ProcessedArtifact>(outcome);
        EXPECT_EQ(artifact.outputURL, outputDirectory / c.expected);
        EXPECT_EQ(artifact.sourceURL, input);
        EXPECT_EQ(artifact.actionHistory, std::vector{DropActionKind::compress});
        // The PDF rows are the telling ones: their fake returned a different value under this key.
        EXPECT_EQ(artifact.metadata.at(ArtifactMetadataKey::preset), rawValue(c.preset)) << "the preset wins";
        EXPECT_FALSE(hasWorkFolder(outputDirectory));
    }
}

TEST(MediaCompressor, ChecksReadabilityThenKindBeforeAnyWorkFolder) {
    const TestFolder folder;
    MediaCompressor compressor(fakeCompressors());
    const auto outputDirectory = folder / "out";
    const auto png = folder.write("photo.png", kPNG);
    EXPECT_EQ(errorOf(compressNow(compressor, png, CompressionPreset::pdfEmail96DPI, outputDirectory)),
              QuilloryError::unsupportedFileType("photo.png"));
    // This file is missing and its extension also doesn't suit a PDF preset. Getting
    // fileNotReadable instead of unsupportedFileType shows that readability is checked first.
    EXPECT_EQ(errorOf(compressNow(compressor, folder / "gone.png", CompressionPreset::pdfEmail96DPI,
                                  outputDirectory)),
              QuilloryError::fileNotReadable("gone.png"));
    // A directory gets past the readability check but has no supported kind, so it's refused by
    // type and named by its last path component.
    EXPECT_EQ(errorOf(compressNow(compressor, folder.path(), CompressionPreset::imageWebP, outputDirectory)),
              QuilloryError::unsupportedFileType(folder.path().filename().string()));
    // Holds after all three refusals: a call that fails these checks must not even create the
    // output folder.
    EXPECT_FALSE(std::filesystem::exists(outputDirectory));
}

TEST(MediaCompressor, ForeignFamilyCompressorFailuresBecomeEncodingFailures) {
    const TestFolder folder;
    const auto png = folder.write("photo.png", kPNG);
    const auto outputDirectory = folder / "out";
    struct Case {
        // A function and not a stored exception, because the cases throw unrelated types and each
        // must be thrown with its own type.
        std::function<void()> raise;
        QuilloryError expected;
    };
    // A standard exception becomes encodingFailed with its what() text, a FileError becomes
    // encodingFailed with its localized description, and a QuilloryError passes through unchanged.
    const Case cases[] = {
        {[] { throw std::runtime_error("decoder exploded"); }, QuilloryError::encodingFailed("decoder exploded")},
        {[] { throw FileError(FileError::Code::fileWriteUnknown, "/x/y.png", ENOSPC); },
         QuilloryError::encodingFailed(FileError(FileError::Code::fileWriteUnknown, "/x/y.png", ENOSPC)
                                           .localizedDescription())},
        {[] { throw QuilloryError::imageDecodingFailed("photo.png"); }, QuilloryError::imageDecodingFailed("photo.png")},
    };
    for (const auto& c : cases) {
        FamilyCompressors compressors = fakeCompressors();
        // Capturing the case by reference is fine here because the compressor is built and used
        // within the same loop pass. The return type is spelled out so that `return {}` can build
        // a StagedOutput; each case throws before reaching it.
        compressors.image = [&](const std::filesystem::path&, const std::filesystem::path& workFolder,
                                CompressionPreset, const ProgressHandler&, std::stop_token) -> StagedOutput {
            // Leaves a half-written file behind before throwing, so the checks below prove that
            // the work folder is removed with its contents and not only when it is empty.
            std::ofstream(workFolder / "partial.tmp") << "half";
            c.raise();
            return {};
        };
        MediaCompressor compressor(compressors);
        EXPECT_EQ(
            errorOf(compressNow(compressor, png, CompressionPreset::imageSmart, outputDirectory)),
            c.expected);
        EXPECT_FALSE(hasWorkFolder(outputDirectory));
        // is_empty throws for a path that doesn't exist, so this also requires the output folder
        // itself to remain after the failure.
        EXPECT_TRUE(std::filesystem::is_empty(outputDirectory));
    }
}

TEST(MediaCompressor, StillImageProgressIsExactlyZeroThenOne) {
    const TestFolder folder;
    MediaCompressor compressor(fakeCompressors());
    // Progress may be reported from another thread, so the handler locks before appending. The
    // vector is read without the lock only after compressNow has returned the outcome.
    std::mutex mutex;
    std::vector<double> reports;
    const auto outcome = compressNow(compressor, folder.write("p.png", kPNG), CompressionPreset::imageExtreme,
                                     folder / "out", [&](double value) {
                                         std::lock_guard lock(mutex);
                                         reports.push_back(value);
                                     });
    ASSERT_TRUE(succeeded(outcome));
    // Exact comparison works because both values are expected as literal end points. An extra,
    // repeated or intermediate report changes the vector and fails the test.
    EXPECT_EQ(reports, (std::vector{0.0, 1.0}));
}

TEST(MediaCompressor, CancelledWhileWaitingForTheVideoPermitCreatesNothing) {
    const TestFolder folder;
    // Two latches fix the order of events: `started` tells the test that the first call is inside
    // its compressor and so holds the video permit, and `release` keeps it there until the second
    // call has been checked.
    std::latch started(1);
    std::latch release(1);
    FamilyCompressors compressors = fakeCompressors();
    auto writeVideo = writingCompressor("vid");
    compressors.video = [&](const std::filesystem::path& input, const std::filesystem::path& workFolder,
                            CompressionPreset preset, const ProgressHandler& progress, std::stop_token stop) {
        started.count_down();
        test::await(release, "the test to release the video compressor");
        return writeVideo(input, workFolder, preset, progress, stop);
    };
    MediaCompressor compressor(compressors);
    const auto first = folder.write("one.mp4", "....ftypisom");
    const auto second = folder.write("two.mp4", "....ftypisom");
    std::promise<Outcome<ProcessedArtifact>> firstResult;
    // The calls use separate output folders, so the absence of "b" later can be tied to the second
    // call alone.
    compressor.compress(first, CompressionPreset::videoWeChatHD, folder / "a", [](double) {}, {},
                        [&](Outcome<ProcessedArtifact> outcome) { firstResult.set_value(std::move(outcome)); });
    // Needed before the second call starts; otherwise that call could win the permit and would
    // have nothing to wait for.
    test::await(started, "the video compressor to start");

    std::stop_source cancel;
    std::promise<Outcome<ProcessedArtifact>> secondResult;
    compressor.compress(second, CompressionPreset::videoToGIF, folder / "b", [](double) {}, cancel.get_token(),
                        [&](Outcome<ProcessedArtifact> outcome) { secondResult.set_value(std::move(outcome)); });
    // Stopping before the call has queued would exercise an earlier cancellation check instead of
    // the wait. The semaphore is reached through the class, not through this compressor, so its
    // waiting count isn't limited to this instance.
    test::awaitTrue([] { return MediaCompressor::semaphoreFor(MediaKind::video).waitingCount() > 0; },
                    "the second call to queue for the video permit");
    cancel.request_stop();
    // The first compressor is still blocked here, so this result can arrive only if cancelling
    // ends the wait without the permit.
    const auto cancelled = test::await(secondResult.get_future(), "the queued call's cancellation");
    ASSERT_FALSE(succeeded(cancelled));
    EXPECT_TRUE(std::get<Failure>(cancelled).isCancellation());
    EXPECT_FALSE(std::filesystem::exists(folder / "b"));
    // Comes after the checks on the second call: freeing the permit earlier could let that call go
    // ahead.
    release.count_down();
    EXPECT_TRUE(succeeded(test::await(firstResult.get_future(), "the first call")));
}

TEST(MediaCompressor, MergesInNameOrderIntoOneArtifact) {
    const TestFolder folder;
    MediaCompressor compressor(fakeCompressors());
    // The contents differ in length by one byte each, so leaving out a file or counting one twice
    // gives a different total from the one expected below.
    const auto ten = folder.write("Scan 10.pdf", kPDF + "1");
    const auto two = folder.write("Scan 2.pdf", kPDF + "22");
    const auto one = folder.write("Scan 1.pdf", kPDF + "333");
    const auto outputDirectory = folder / "out";
    const auto merge = [&](std::vector<std::filesystem::path> inputs, CompressionPreset preset) {
        return test::boundedOutcome<ProcessedArtifact>([&](Completion<ProcessedArtifact> done) {
            compressor.mergeAndCompressPDFs(inputs, preset, outputDirectory, {}, done);
        });
    };
    // Passed in the order 10, 2, 1. The artifact must name "Scan 1.pdf" as its source, which is
    // first by name but last in the argument.
    const auto outcome = merge({ten, two, one}, CompressionPreset::pdfEmail96DPI);
    ASSERT_TRUE(succeeded(outcome)) << std::get<Failure>(outcome).description;
    const auto& artifact = std::get<ProcessedArtifact>(outcome);
    EXPECT_EQ(artifact.outputURL, outputDirectory / "Merged_3_PDFs.pdf");
    EXPECT_EQ(artifact.sourceURL, one);
    EXPECT_EQ(artifact.metadata.at(ArtifactMetadataKey::mergedFileCount), "3");
    EXPECT_EQ(artifact.metadata.at(ArtifactMetadataKey::preset), "pdfEmail96DPI");
    // The original size is the sum of the three inputs, not the size of the merged intermediate
    // file.
    EXPECT_EQ(artifact.sizeMetrics->originalBytes,
              std::int64_t(std::filesystem::file_size(ten) + std::filesystem::file_size(two) +
                           std::filesystem::file_size(one)));
    EXPECT_FALSE(hasWorkFolder(outputDirectory));

    // A preset of the wrong family is reported by the preset's own name, since no input is at
    // fault. An empty list fails as a PDF load with no file to name, and a non-PDF among valid
    // inputs is reported by its file name.
    EXPECT_EQ(errorOf(merge({one}, CompressionPreset::imageWebP)), QuilloryError::unsupportedFileType("imageWebP"));
    EXPECT_EQ(errorOf(merge({}, CompressionPreset::pdfScreen144DPI)), QuilloryError::pdfLoadFailed(""));
    EXPECT_EQ(errorOf(merge({one, folder.write("x.png", kPNG)}, CompressionPreset::pdfScreen144DPI)),
              QuilloryError::unsupportedFileType("x.png"));
}
