// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cancellation.h"
#include "QuilloryError.h"
#include "Video/VideoTranscoder.h"
#include "VideoFixtures.h"
#include "VideoProbe.h"

#include <gtest/gtest.h>

#include <deque>

using namespace quillory;
using namespace quillory::videotest;

namespace {

// Tests how compressVideo chooses its passes, keeps or drops their files, and reports progress and
// errors. Most tests replace the encoder with FakePasses, which records each pass and writes a
// file of zeros, while `measuring` can dictate the sizes that the decisions are based on. The
// tests then compare the recorded plans, the staged file and what is left in the work folder. The
// source clips are still made by ffmpeg, and the final test runs the real encoder and inspects the
// result with probeVideo.
struct RecordedPass {
    VideoEncodingPlan plan;
    bool strictRate;
    std::filesystem::path output;
};

// Stands in for the encoder: writes `bytes` bytes per pass, or fails the pass whose number is `failingPass`.
struct FakePasses {
    std::int64_t bytes = 10;
    // Counted from 1. The default 0 never matches, because a pass is recorded before the
    // comparison.
    int failingPass = 0;
    bool cancelOnFailure = false;
    // Must be set when cancelOnFailure is true, since the runner dereferences it without a check.
    std::stop_source* stop = nullptr;
    std::vector<RecordedPass> passes;

    EncodingPassRunner runner() {
        // The lambda holds a pointer to this object, so the FakePasses must outlive every use of
        // the runner.
        return [this](const std::filesystem::path&, const VideoSourceInfo&, const VideoEncodingPlan& plan,
                      bool strictRate, const std::filesystem::path& output, const PassProgress& progress,
                      std::stop_token) {
            // Recorded before the pass can fail, so a failing pass still counts: a failed upgrade
            // leaves two entries.
            passes.push_back({plan, strictRate, output});
            if (static_cast<int>(passes.size()) == failingPass) {
                if (cancelOnFailure) {
                    stop->request_stop();
                    throw CancellationError();
                }
                // Thrown before anything is written, so a failed pass leaves no output file of its
                // own.
                throw QuilloryError::encodingFailed("video: append ");
            }
            writeBytes(output, std::vector<std::uint8_t>(static_cast<std::size_t>(bytes), 0));
            progress(0.5);
            progress(1.0);
        };
    }
};

// Answers the queued sizes one per measurement.
std::function<std::int64_t(const std::filesystem::path&)> measuring(std::deque<std::int64_t> sizes) {
    // std::function may be copied. The shared pointer makes the copies draw from one queue, so no
    // size is answered twice.
    auto queue = std::make_shared<std::deque<std::int64_t>>(std::move(sizes));
    return [queue](const std::filesystem::path&) {
        // Taking from an empty deque is undefined, so a test must queue at least one size for each
        // measurement it causes.
        const auto size = queue->front();
        queue->pop_front();
        return size;
    };
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    return files;
}

class VideoTranscoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept apart from the folder that holds the source clips, so that filesIn shows only what
        // compressVideo leaves behind.
        workFolder_ = folder_ / "work";
        std::filesystem::create_directories(workFolder_);
    }

    // A 1 s, 60 fps lossless clip: large, and a first plan on the 720 rung leaves an upgrade to 1080/60 open.
    std::filesystem::path richClip(const std::string& name = "clip.mp4") {
        ClipSpec spec;
        spec.width = 320;
        spec.height = 180;
        spec.frameRate = 60;
        spec.audioRate = 44100;
        spec.extra = {"-qp", "0"};
        return makeClip(folder_ / name, spec);
    }

    // Runs the body and returns the case of the QuilloryError it throws; `captured` receives the
    // whole error, for tests that also check its numbers. If nothing is thrown, the failure is
    // recorded and nothingToUndo comes back, which no caller expects. Other exception types pass
    // through.
    QuilloryError::Case failure(const std::function<void()>& body, QuilloryError* captured = nullptr) {
        try {
            body();
        } catch (const QuilloryError& error) {
            if (captured != nullptr) {
                *captured = error;
            }
            return error.errorCase();
        }
        ADD_FAILURE() << "no error";
        return QuilloryError::Case::nothingToUndo;
    }

    TemporaryFolder folder_;
    std::filesystem::path workFolder_;
};

constexpr std::int64_t kTarget = 200000; // on the 720 rung for a 1 s clip with sound

} // namespace

TEST_F(VideoTranscoderTest, OversizedFirstPassGetsExactlyOneSmallerRetry) {
    const auto clip = richClip();
    FakePasses fake;
    auto configuration = VideoCompressionConfiguration::standard();
    configuration.targetBytesOverride = kTarget;
    // 250000 is over the target of 200000 and forces the retry; 190000 is under it and is
    // accepted.
    configuration.measureBytes = measuring({250000, 190000});
    const auto staged = compressVideo(clip, workFolder_, CompressionPreset::videoDiscord10MB, configuration,
                                      {}, {}, fake.runner());
    ASSERT_EQ(fake.passes.size(), 2u);
    EXPECT_EQ(fake.passes[0].plan.step, VideoLadderStep::hd720);
    EXPECT_EQ(fake.passes[1].plan.step, VideoLadderStep::sd540);
    EXPECT_TRUE(fake.passes[1].strictRate);
    EXPECT_EQ(staged.fileURL, fake.passes[1].output);
    EXPECT_EQ(staged.fileExtension, "mp4");
    EXPECT_TRUE(staged.metadata.empty());
    // Only the retry's file may remain; the oversized first one must have been deleted.
    EXPECT_EQ(filesIn(workFolder_), std::vector{staged.fileURL});
}

TEST_F(VideoTranscoderTest, RetryThatStillMissesFailsAndLeavesNoPassFile) {
    const auto clip = richClip();
    FakePasses fake;
    auto configuration = VideoCompressionConfiguration::standard();
    // No override here, so the preset's own target of 9646899 bytes applies. The retry misses it
    // by 53101 bytes, and there is no third pass.
    configuration.measureBytes = measuring({12000000, 9700000});
    QuilloryError error = QuilloryError::nothingToUndo();
    EXPECT_EQ(failure(
                  [&] {
                      (void)compressVideo(clip, workFolder_, CompressionPreset::videoDiscord10MB,
                                          configuration, {}, {}, fake.runner());
                  },
                  &error),
              QuilloryError::Case::targetSizeUnreachable);
    EXPECT_EQ(error.targetBytes(), 9646899);
    EXPECT_EQ(error.actualBytes(), 9700000);
    EXPECT_EQ(fake.passes.size(), 2u);
    EXPECT_TRUE(filesIn(workFolder_).empty());
}

TEST_F(VideoTranscoderTest, UndershootDecisions) {
    const auto clip = richClip();
    struct Case {
        const char* name;
        std::deque<std::int64_t> sizes;
        bool upgrades;
        int failingPass;
        std::size_t expectedPasses;
        int keptPass; // index into the passes
    };
    // With a target of 200000, the limit for keeping an upgrade is 170000, and that value itself
    // still passes. A first file of 50000 is small enough to try an upgrade, one of 120000 is not.
    // Rows with a single size expect a single measurement: either no second pass runs, or it fails
    // before there is a file to measure.
    const Case cases[] = {
        {"upgrade kept at 0.85 x target", {50000, 170000}, true, 0, 2, 1},
        {"upgrade over 0.85 x target dropped", {50000, 170001}, true, 0, 2, 0},
        {"not far enough under", {120000}, true, 0, 1, 0},
        {"upgrades switched off", {50000}, false, 0, 1, 0},
        {"failed upgrade keeps the fitting first file", {50000}, true, 2, 2, 0},
        {"measuring 0 always fits and prefers the upgrade", {0, 0}, true, 0, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test, not once per row, so the staged file of the previous row has
        // to be cleared here or the final check would see it.
        std::filesystem::remove_all(workFolder_);
        std::filesystem::create_directories(workFolder_);
        FakePasses fake;
        fake.failingPass = c.failingPass;
        auto configuration = VideoCompressionConfiguration::standard();
        configuration.targetBytesOverride = kTarget;
        configuration.upgradesUndershoot = c.upgrades;
        configuration.measureBytes = measuring(c.sizes);
        const auto staged = compressVideo(clip, workFolder_, CompressionPreset::videoEmail25MB, configuration,
                                          {}, {}, fake.runner());
        // ASSERT ends the test on a mismatch, which protects the indexing of `passes` below.
        ASSERT_EQ(fake.passes.size(), c.expectedPasses);
        if (c.expectedPasses == 2) {
            EXPECT_EQ(fake.passes[1].plan.step, VideoLadderStep::full1080);
            EXPECT_EQ(fake.passes[1].plan.frameRate, 60);
        }
        EXPECT_EQ(staged.fileURL, fake.passes[static_cast<std::size_t>(c.keptPass)].output);
        EXPECT_EQ(filesIn(workFolder_), std::vector{staged.fileURL});
    }
}

TEST_F(VideoTranscoderTest, CancelledUpgradeIsACancellationNotTheFirstFile) {
    const auto clip = richClip();
    std::stop_source stop;
    FakePasses fake;
    fake.failingPass = 2;
    // An ordinary failure in the second pass falls back to the first file, as in the table above.
    // Here the same pass also requests a stop, and the cancellation must reach the caller even
    // though a fitting file exists.
    fake.cancelOnFailure = true;
    fake.stop = &stop;
    auto configuration = VideoCompressionConfiguration::standard();
    configuration.targetBytesOverride = kTarget;
    configuration.measureBytes = measuring({50000});
    EXPECT_THROW((void)compressVideo(clip, workFolder_, CompressionPreset::videoEmail25MB, configuration, {},
                                     stop.get_token(), fake.runner()),
                 CancellationError);
}

TEST_F(VideoTranscoderTest, NothingSmallerStagesTheInputWithALowerCaseExtension) {
    const auto clip = richClip("CLIP.MP4");
    FakePasses fake;
    // The fake output gets exactly the clip's size, so equal counts as not smaller and the input
    // is staged instead.
    fake.bytes = static_cast<std::int64_t>(std::filesystem::file_size(clip));
    const auto staged = compressVideo(clip, workFolder_, CompressionPreset::videoWeChatHD,
                                      VideoCompressionConfiguration::standard(), {}, {}, fake.runner());
    EXPECT_EQ(staged.fileExtension, "mp4");
    EXPECT_EQ(staged.fileURL.extension(), ".mp4");
    EXPECT_EQ(staged.metadata.at("alreadyOptimal"), "true");
    // Staging must copy and not move: the source is still read from its own place here.
    EXPECT_EQ(readBytes(staged.fileURL), readBytes(clip));
    EXPECT_EQ(filesIn(workFolder_), std::vector{staged.fileURL}); // the encoded file is gone
}

TEST_F(VideoTranscoderTest, HDPresetMakesOneUnlimitedPassAndIgnoresTheOverride) {
    const auto clip = richClip();
    FakePasses fake;
    auto configuration = VideoCompressionConfiguration::standard();
    // One byte could never be reached, so the call succeeding after a single pass shows that the
    // override had no effect on this preset.
    configuration.targetBytesOverride = 1;
    std::vector<double> reports;
    (void)compressVideo(
        clip, workFolder_, CompressionPreset::videoWeChatHD, configuration,
        [&](double p) { reports.push_back(p); }, {}, fake.runner());
    ASSERT_EQ(fake.passes.size(), 1u);
    EXPECT_FALSE(fake.passes[0].strictRate);
    EXPECT_EQ(fake.passes[0].plan.audioBitrate, 128000);
    EXPECT_EQ(reports.back(), 0.99);
}

TEST_F(VideoTranscoderTest, TooLongForTheTargetFailsBeforeAnyEncoding) {
    // Two frames four hours apart: a long declared duration without four hours of pictures.
    ASSERT_TRUE(runFFmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=1:duration=2", "-f", "lavfi", "-i",
                           "sine=duration=2", "-vf", "setpts=PTS*14400", "-fps_mode", "passthrough", "-c:v", "libx264",
                           "-preset", "ultrafast", "-c:a", "aac", (folder_ / "long.mp4").string()}));
    FakePasses fake;
    QuilloryError error = QuilloryError::nothingToUndo();
    EXPECT_EQ(failure(
                  [&] {
                      (void)compressVideo(folder_ / "long.mp4", workFolder_,
                                          CompressionPreset::videoDiscord10MB,
                                          VideoCompressionConfiguration::standard(), {}, {}, fake.runner());
                  },
                  &error),
              QuilloryError::Case::videoTooLongForTarget);
    EXPECT_GT(error.durationSeconds(), 4 * 3600);
    // Spread over 14400 s, this target leaves about 5359 bits per second for picture and sound
    // together.
    EXPECT_EQ(error.targetBytes(), 9646899);
    EXPECT_TRUE(fake.passes.empty());
    EXPECT_TRUE(filesIn(workFolder_).empty());
}

TEST_F(VideoTranscoderTest, ProgressRisesThroughBothPassesInSteps) {
    std::vector<double> reports;
    PassProgressReporter reporter([&](double p) { reports.push_back(p); });
    auto first = reporter.firstPass();
    for (double p : {-1.0, 0.0, 0.005, 0.5, 0.505, 1.0, 2.0}) {
        first(p);
    }
    auto second = reporter.secondPass();
    for (double p : {-1.0, 0.0, 0.5, 1.0}) {
        second(p);
    }
    // The first pass covers 0 to 0.85 and the second 0.85 to 0.99, with input clamped to 0..1. So
    // 0.5 gives 0.425 in the first pass and 0.85 + 0.5 x 0.14 = 0.92 in the second. Repeats and
    // small steps are dropped: 0.505 would give 0.42925, too close to 0.425, and the second pass's
    // start repeats 0.85.
    const std::vector<double> expected{0.0, 0.425, 0.85, 0.92, 0.99};
    ASSERT_EQ(reports.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(reports[i], expected[i], 1e-12);
    }
}

TEST_F(VideoTranscoderTest, RealEncodeFitsTheTargetAndKeepsTheRotation) {
    ClipSpec spec;
    spec.width = 128;
    spec.height = 72;
    spec.seconds = 2;
    spec.audioRate = 48000;
    spec.extra = {"-qp", "0"};
    const auto clip = makeClip(folder_ / "phone.MOV", spec);
    setQuarterTurn(clip, 72);
    auto configuration = VideoCompressionConfiguration::standard();
    configuration.targetBytesOverride = 120000;
    std::vector<double> reports;
    // No runner is passed, so this call really encodes, and the size is taken from the real file.
    const auto staged = compressVideo(clip, workFolder_, CompressionPreset::videoDiscord10MB, configuration,
                                      [&](double p) { reports.push_back(p); }, {});
    EXPECT_EQ(staged.fileExtension, "mp4");
    EXPECT_LE(std::filesystem::file_size(staged.fileURL), 120000u);
    const auto probe = probeVideo(staged.fileURL);
    // The turn and its shift of 72 must survive the encode unchanged.
    EXPECT_EQ(probe.transform, (AffineTransform{0, 1, -1, 0, 72, 0}));
    EXPECT_EQ(probe.audioRate, 48000);
    ASSERT_FALSE(reports.empty());
    // 0.85 is where the first pass ends. A second pass may or may not follow, so only this lower
    // bound is certain.
    EXPECT_GE(reports.back(), 0.85);
    for (std::size_t i = 1; i < reports.size(); ++i) {
        // Checks the minimum step between reports, which also rules out progress that repeats or
        // goes backwards.
        EXPECT_GE(reports[i] - reports[i - 1], 0.01);
    }
}
