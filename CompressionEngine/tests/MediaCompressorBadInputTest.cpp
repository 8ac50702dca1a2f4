// SPDX-License-Identifier: GPL-3.0-or-later
// The compressor on hostile inputs and under cancellation. Bad inputs run through the real image and PDF
// compressors on every preset: each must fail with its own error, leave nothing in the output folder but a
// finished result, and never change the input. Cancellation is tried at every stage a call passes through,
// with fake compressors where only they can hold a call at that stage; it must be reported as cancellation and
// leave no work folder behind.
#include "BoundedWait.h"
#include "ImageFixtures.h"
#include "MediaCompressor.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <latch>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace quillory;
using test::TestFolder;

namespace {

namespace fs = std::filesystem;

Outcome<ProcessedArtifact> compressNow(MediaCompressor& compressor, const fs::path& input,
                                       CompressionPreset preset, const fs::path& outputDirectory,
                                       std::stop_token stop = {}) {
    return test::boundedOutcome<ProcessedArtifact>([&](Completion<ProcessedArtifact> done) {
        compressor.compress(
            input, preset, outputDirectory, [](double) {}, stop, done);
    });
}

// Every entry of the output folder (none when it does not exist).
std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

bool hasWorkFolder(const fs::path& folder) {
    const auto names = entriesOf(folder);
    return std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return name.rfind(MediaCompressor::kWorkFolderPrefix, 0) == 0;
    });
}

std::string describe(const Outcome<ProcessedArtifact>& outcome) {
    if (succeeded(outcome)) {
        return "success: " + std::get<ProcessedArtifact>(outcome).outputURL.filename().string();
    }
    const Failure& failure = std::get<Failure>(outcome);
    return failure.isCancellation() ? "cancelled"
                                    : "failure: " + std::string(failure.error ? failure.error->what() : "") +
                                          " " + failure.description;
}

// What a file looked like before the runs: its bytes and modification time (a folder: its entries).
struct Snapshot {
    std::string bytes;
    fs::file_time_type modified;
    bool operator==(const Snapshot&) const = default;
};

std::optional<Snapshot> snapshot(const fs::path& path) {
    std::error_code error;
    const auto modified = fs::last_write_time(path, error);
    if (error) {
        return std::nullopt;
    }
    if (fs::is_directory(path)) {
        std::string listing;
        for (const auto& name : entriesOf(path)) {
            listing += name + "\n";
        }
        return Snapshot{listing, modified};
    }
    return Snapshot{test::readFile(path), modified};
}

std::string asString(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// A compressor that stands in for a real one at one stage: it runs `during` and then writes a small result.
FamilyCompressor stagingCompressor(std::function<void(std::stop_token)> during) {
    return [during](const fs::path& input, const fs::path& workFolder, CompressionPreset,
                    const ProgressHandler&, std::stop_token stop) {
        during(stop);
        const auto staged = stagedFileURL(workFolder, input.extension().string().substr(1));
        std::ofstream(staged) << "result";
        return StagedOutput{staged, input.extension().string().substr(1), {}};
    };
}

} // namespace

TEST(MediaCompressorBadInput, EveryKindOfFileOnEveryPreset) {
    const TestFolder folder;
    const Bytes jpeg = fixtures::makeImage(".jpg[Q=95]", 64, 48);
    const Bytes png = fixtures::makeImage(".png", 64, 48);
    fs::create_directory(folder / "Album.png");
    struct Input {
        std::string label;
        fs::path path;
        MediaKind kind; // what the file really is
    };
    const std::vector<Input> inputs{
        {"photo", folder.write("photo.jpg", asString(jpeg)), MediaKind::image},
        {"screenshot", folder.write("shot.png", asString(fixtures::makeImage(".png", 64, 48, 4))),
         MediaKind::image},
        {"pdf", folder.write("doc.pdf", "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n"), MediaKind::pdf},
        {"video",
         folder.write("clip.mp4", std::string("\0\0\0\x18"
                                              "ftypisom\0\0\0\0isommp42",
                                              24)),
         MediaKind::video},
        {"text", folder.write("notes.txt", "not a picture\n"), MediaKind::other},
        {"folder", folder / "Album.png", MediaKind::other},
        {"empty image", folder.write("empty.png", ""), MediaKind::image},
        {"empty pdf", folder.write("empty.pdf", ""), MediaKind::pdf},
        {"truncated jpeg", folder.write("cut.jpg", asString(jpeg).substr(0, jpeg.size() / 2)),
         MediaKind::image},
        {"truncated png", folder.write("cut.png", asString(png).substr(0, png.size() / 2)), MediaKind::image},
        {"jpeg named png", folder.write("disguised.png", asString(jpeg)), MediaKind::image},
        {"missing", folder / "missing.jpg", MediaKind::image},
    };
    std::vector<std::optional<Snapshot>> before;
    for (const auto& input : inputs) {
        before.push_back(snapshot(input.path));
    }

    using E = QuilloryError;
    // The expected error of an input whose kind matches the preset; absent: the call succeeds.
    const auto matchingKindError = [](const std::string& label,
                                      CompressionPreset preset) -> std::optional<E> {
        if (label == "empty image") {
            return E::imageDecodingFailed("empty.png");
        }
        if (label == "empty pdf") {
            return E::pdfLoadFailed("empty.pdf");
        }
        if (label == "pdf") {
            return E::pdfLoadFailed("doc.pdf"); // a header and a trailer, but no page tree
        }
        // A cut-off picture is never passed on: decoders fail at its missing end, the stripper at its
        // structure. The message names the user's file, whichever step found the damage.
        if (label == "truncated jpeg") {
            return preset == CompressionPreset::imageStripExifOnly
                       ? E::encodingFailed("strip: jpeg lossless copy")
                       : E::imageDecodingFailed("cut.jpg");
        }
        if (label == "truncated png") {
            return E::imageDecodingFailed("cut.png");
        }
        return std::nullopt;
    };
    MediaCompressor compressor;
    for (const CompressionPreset preset : allCases<CompressionPreset>()) {
        for (const auto& [label, input, kind] : inputs) {
            if (kind == MediaKind::video && presetFacts(preset).mediaKind == MediaKind::video) {
                continue; // the video compressors have tests of their own
            }
            const std::string name = input.filename().string();
            std::optional<E> expected;
            if (label == "missing") {
                expected = E::fileNotReadable(name);
            } else if (kind != presetFacts(preset).mediaKind) {
                expected = E::unsupportedFileType(name);
            } else {
                expected = matchingKindError(label, preset);
            }
            const fs::path outputDirectory = folder / "out" / (std::string(rawValue(preset)) + "-" + name);
            const auto outcome = compressNow(compressor, input, preset, outputDirectory);
            SCOPED_TRACE(label + " on " + std::string(rawValue(preset)) + ": " + describe(outcome));
            if (expected) {
                ASSERT_FALSE(succeeded(outcome));
                EXPECT_EQ(std::get<Failure>(outcome).error, expected);
                if (expected->errorCase() != E::Case::encodingFailed) {
                    EXPECT_NE(std::get<Failure>(outcome).description.find(name), std::string::npos);
                }
                EXPECT_TRUE(entriesOf(outputDirectory).empty()) << "a failed call leaves nothing behind";
            } else {
                ASSERT_TRUE(succeeded(outcome));
                const auto& artifact = std::get<ProcessedArtifact>(outcome);
                EXPECT_EQ(entriesOf(outputDirectory), std::vector{artifact.outputURL.filename().string()});
                EXPECT_EQ(artifact.outputURL.stem().string(), input.stem().string() + "_compressed");
                const auto pixels = fixtures::decodePixels(fixtures::readAll(artifact.outputURL));
                EXPECT_EQ(pixels.width, 64);
                EXPECT_EQ(pixels.height, 48);
            }
            EXPECT_FALSE(hasWorkFolder(outputDirectory));
        }
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(snapshot(inputs[i].path), before[i]) << inputs[i].label << " was changed";
    }
}

// A FIFO or a device under a media file's name would block the open or never end the read, holding a
// permit for good: only regular files are inputs. The wait is bounded; a call still running then can't be
// stopped (it sits in a blocking system call), so the test binary ends at once.
TEST(MediaCompressorBadInput, OnlyRegularFilesAreInputs) {
    const TestFolder folder;
    ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder / "pipe.pdf").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder / "zero.png");
    fs::create_symlink("/dev/zero", folder / "zero.pdf");
    const auto awaitBounded = [](const std::function<void(Completion<ProcessedArtifact>)>& start) {
        return test::boundedOutcome<ProcessedArtifact>(start, "a call on a file that is no regular file");
    };
    MediaCompressor compressor;
    const std::pair<const char*, CompressionPreset> cases[] = {
        {"pipe.png", CompressionPreset::imageSmart}, {"zero.png", CompressionPreset::imageWebP},
        {"zero.png", CompressionPreset::imageStripExifOnly}, {"pipe.pdf", CompressionPreset::pdfScreen144DPI},
        {"zero.pdf", CompressionPreset::pdfEmail96DPI},
    };
    for (const auto& [name, preset] : cases) {
        SCOPED_TRACE(std::string(name) + " on " + std::string(rawValue(preset)));
        const auto outcome = awaitBounded([&](Completion<ProcessedArtifact> done) {
            compressor.compress(
                folder / name, preset, folder / "out", [](double) {}, {}, done);
        });
        ASSERT_FALSE(succeeded(outcome));
        EXPECT_EQ(std::get<Failure>(outcome).error, QuilloryError::unsupportedFileType(name));
    }
    const auto merged = awaitBounded([&](Completion<ProcessedArtifact> done) {
        compressor.mergeAndCompressPDFs({folder / "pipe.pdf", folder / "zero.pdf"},
                                        CompressionPreset::pdfScreen144DPI, folder / "out", {}, done);
    });
    ASSERT_FALSE(succeeded(merged));
    EXPECT_EQ(std::get<Failure>(merged).error, QuilloryError::unsupportedFileType("pipe.pdf"));
    EXPECT_TRUE(entriesOf(folder / "out").empty());
}

TEST(MediaCompressorBadInput, UnreadableFileFailsBeforeItsKindIsLookedAt) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permission bits do not stop root";
    }
    const TestFolder folder;
    const auto locked = folder.write("locked.pdf", "%PDF-1.4\n");
    fs::permissions(locked, fs::perms::none);
    MediaCompressor compressor;
    const auto outcome = compressNow(compressor, locked, CompressionPreset::imageWebP, folder / "out");
    ASSERT_FALSE(succeeded(outcome));
    EXPECT_EQ(std::get<Failure>(outcome).error, QuilloryError::fileNotReadable("locked.pdf"));
    EXPECT_FALSE(fs::exists(folder / "out"));
}

// The input disappears after the checks, while the call holds its permit: the real compressor reports it as an
// image it can't open, and nothing is placed.
TEST(MediaCompressorBadInput, InputDeletedDuringTheRun) {
    const TestFolder folder;
    FamilyCompressors compressors = FamilyCompressors::standard();
    const FamilyCompressor real = compressors.image;
    compressors.image = [real](const fs::path& input, const fs::path& workFolder, CompressionPreset preset,
                               const ProgressHandler& progress, std::stop_token stop) {
        fs::remove(input);
        return real(input, workFolder, preset, progress, stop);
    };
    MediaCompressor compressor(compressors);
    for (const CompressionPreset preset :
         {CompressionPreset::imageSmart, CompressionPreset::imageWebP,
          CompressionPreset::imageExtreme, CompressionPreset::imageStripExifOnly}) {
        const auto input = folder.write("vanishing.jpg", asString(fixtures::makeImage(".jpg", 32, 32)));
        const auto outputDirectory = folder / "out";
        const auto outcome = compressNow(compressor, input, preset, outputDirectory);
        SCOPED_TRACE(std::string(rawValue(preset)) + ": " + describe(outcome));
        ASSERT_FALSE(succeeded(outcome));
        EXPECT_EQ(std::get<Failure>(outcome).error, QuilloryError::imageDecodingFailed("vanishing.jpg"));
        EXPECT_TRUE(entriesOf(outputDirectory).empty());
    }
}

TEST(MediaCompressorCancellation, BeforeTheChecks) {
    const TestFolder folder;
    MediaCompressor compressor;
    std::stop_source cancel;
    cancel.request_stop();
    // Even an input that would fail a check reports the cancellation: it comes first.
    for (const auto& input : {folder.write("p.png", asString(fixtures::makeImage(".png", 16, 16))),
                              folder / "missing.png", folder.write("doc.pdf", "%PDF-1.4\n")}) {
        const auto outcome = compressNow(compressor, input, CompressionPreset::imageSmart,
                                         folder / "out", cancel.get_token());
        ASSERT_FALSE(succeeded(outcome)) << input;
        EXPECT_TRUE(std::get<Failure>(outcome).isCancellation()) << describe(outcome);
    }
    EXPECT_FALSE(fs::exists(folder / "out"));
}

// All four image permits are held by compressors that wait; a fifth call queues and is cancelled there.
TEST(MediaCompressorCancellation, WhileWaitingForAnImagePermit) {
    const TestFolder folder;
    std::latch started(4);
    std::latch release(1);
    FamilyCompressors compressors = FamilyCompressors::standard();
    compressors.image = stagingCompressor([&](std::stop_token) {
        started.count_down();
        test::await(release, "the test to release the image compressors");
    });
    MediaCompressor compressor(compressors);
    const auto input = folder.write("p.png", asString(fixtures::makeImage(".png", 16, 16)));
    std::vector<std::future<Outcome<ProcessedArtifact>>> holders;
    for (int i = 0; i < 4; ++i) {
        auto promise = std::make_shared<std::promise<Outcome<ProcessedArtifact>>>();
        holders.push_back(promise->get_future());
        compressor.compress(
            input, CompressionPreset::imageWebP, folder / "held", [](double) {}, {},
            [promise](Outcome<ProcessedArtifact> outcome) { promise->set_value(std::move(outcome)); });
    }
    test::await(started, "four image compressors to start");

    std::stop_source cancel;
    std::promise<Outcome<ProcessedArtifact>> queued;
    compressor.compress(
        input, CompressionPreset::imageExtreme, folder / "queued", [](double) {}, cancel.get_token(),
        [&](Outcome<ProcessedArtifact> outcome) { queued.set_value(std::move(outcome)); });
    test::awaitTrue([] { return MediaCompressor::semaphoreFor(MediaKind::image).waitingCount() > 0; },
                    "the fifth call to queue for an image permit");
    cancel.request_stop();
    const auto outcome = test::await(queued.get_future(), "the queued call's cancellation");
    ASSERT_FALSE(succeeded(outcome));
    EXPECT_TRUE(std::get<Failure>(outcome).isCancellation());
    EXPECT_FALSE(fs::exists(folder / "queued"));

    release.count_down();
    for (auto& holder : holders) {
        EXPECT_TRUE(succeeded(test::await(holder, "a permit holder"))) << "the permits come back";
    }
    EXPECT_EQ(entriesOf(folder / "held").size(), 4u);
}

// Cancelled inside the family compressor and after it, before placing: the real image compressor notices at
// its own checks, a fake one at the media compressor's check after the work. Neither leaves a work folder or a placed file.
TEST(MediaCompressorCancellation, DuringTheFamilyCompressorAndBeforePlacing) {
    const TestFolder folder;
    const auto input = folder.write("p.png", asString(fixtures::makeImage(".png", 48, 32)));
    const auto before = test::readFile(input);
    struct Case {
        std::string stage;
        std::function<FamilyCompressor(std::stop_source&)> compressor;
    };
    const Case cases[] = {
        {"real compressor, cancelled as it starts",
         [](std::stop_source& cancel) {
             const FamilyCompressor real = FamilyCompressors::standard().image;
             return [real, &cancel](const fs::path& in, const fs::path& workFolder, CompressionPreset preset,
                                    const ProgressHandler& progress, std::stop_token stop) {
                 cancel.request_stop();
                 return real(in, workFolder, preset, progress, stop);
             };
         }},
        {"fake compressor, waits for the cancellation and fails its own way",
         [](std::stop_source& cancel) {
             return stagingCompressor([&cancel](std::stop_token stop) {
                 cancel.request_stop();
                 test::awaitTrue([&] { return stop.stop_requested(); },
                                 "the cancellation to reach the compressor");
                 throw std::runtime_error("decoder interrupted");
             });
         }},
        {"fake compressor, finishes after the cancellation",
         [](std::stop_source& cancel) {
             return stagingCompressor([&cancel](std::stop_token) { cancel.request_stop(); });
         }},
    };
    for (const auto& c : cases) {
        for (const CompressionPreset preset :
             {CompressionPreset::imageSmart, CompressionPreset::imageWebP,
              CompressionPreset::imageExtreme, CompressionPreset::imageStripExifOnly}) {
            std::stop_source cancel;
            FamilyCompressors compressors = FamilyCompressors::standard();
            compressors.image = c.compressor(cancel);
            MediaCompressor compressor(compressors);
            const auto outputDirectory = folder / "out";
            const auto outcome = compressNow(compressor, input, preset, outputDirectory, cancel.get_token());
            SCOPED_TRACE(c.stage + ", " + std::string(rawValue(preset)) + ": " + describe(outcome));
            ASSERT_FALSE(succeeded(outcome));
            EXPECT_TRUE(std::get<Failure>(outcome).isCancellation());
            EXPECT_TRUE(entriesOf(outputDirectory).empty());
        }
    }
    EXPECT_EQ(test::readFile(input), before);
}
