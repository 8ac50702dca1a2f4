// SPDX-License-Identifier: GPL-3.0-or-later
#include "BoundedWait.h"
#include "ClassicalForegroundDetector.h"
#include "CutoutPipeline.h"
#include "CutoutProcessor.h"
#include "QuilloryError.h"
#include "SceneFixtures.h"
#include "TestImages.h"

#include "Cancellation.h"
#include "DecodeMemoryPool.h"
#include "Executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>

namespace quillory {
namespace {

using testing::loadRGBA;
using testing::patternPixels;
using testing::saveImage;
using testing::TempFolder;

// Runs cut-outs on small generated pictures at two levels: CutoutPipeline::render, which hands
// back the PNG in memory, and CutoutProcessor, which writes a file and reports through a result or
// a completion. The classical detector is judged against the known truth of generated scenes. The
// other tests use detectors with a fixed answer, so that sizes, margins, memory, naming and
// cancellation can be checked exactly. Each test works in its own TempFolder, and those that use
// threads hold detections at a gate instead of relying on timing.
constexpr CutoutOptions kPlain{false, 0.04, false};

std::filesystem::path saveScene(const scenes::Scene& scene, const std::filesystem::path& path) {
    saveImage(testing::Pixels{scene.width, scene.height, 3, scene.rgb}, path);
    return path;
}

// Returns the error case that body throws. Without a throw it records a test failure and returns a
// case that no caller here expects, so the caller's comparison fails as well. Exceptions other
// than QuilloryError pass through to the test.
QuilloryError::Case failureCase(const std::function<void()>& body) {
    try {
        body();
    } catch (const QuilloryError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "no error";
    return QuilloryError::Case::unsupportedFileType;
}

// A detector that reports a fixed rectangle as the subject and remembers the size it was shown.
class RectangleDetector final : public ForegroundDetector {
public:
    // The edges are shares of the picture, so one detector fits whatever size it is shown. The
    // instance count is only passed on to the mask; it lets a test follow a number to the output
    // without drawing that many subjects.
    explicit RectangleDetector(double left, double top, double right, double bottom, int instances = 1)
        : left_(left), top_(top), right_(right), bottom_(bottom), instances_(instances) {}
    ForegroundMask detect(const RGBAImage& image, const std::stop_token&) const override {
        seenWidth = image.width;
        seenHeight = image.height;
        ForegroundMask mask{image.width, image.height,
                            std::vector<float>(static_cast<size_t>(image.width) * image.height), instances_, {}};
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                // Pixel centres are tested against a half-open range, so the rectangle has an
                // exact size. For 0.25 to 0.75 of 200 columns, column 49 (0.2475) is out, 50
                // (0.2525) is in, 149 (0.7475) is in and 150 is out: 100 columns.
                const double u = (x + 0.5) / image.width;
                const double v = (y + 0.5) / image.height;
                if (u >= left_ && u < right_ && v >= top_ && v < bottom_) {
                    mask.coverage[static_cast<size_t>(y) * image.width + x] = 1.0f;
                }
            }
        }
        return mask;
    }
    // Mutable because detect is const; atomic so that detections on several threads may write it.
    // Holds the size of the latest picture only.
    mutable std::atomic<int> seenWidth{0};
    mutable std::atomic<int> seenHeight{0};

private:
    double left_, top_, right_, bottom_;
    int instances_;
};

TEST(ClassicalForegroundDetector, FindsGeneratedSubjects) {
    // Subjects on plain, graded and textured backgrounds; cut by the frame; enclosing background (which stays
    // clear) or pale patches (which are filled). The pale cases may also be refused, never cut wrongly.
    struct Case {
        scenes::Kind kind;
        double minimumIoU;
    };
    // One detector serves all the scenes, so the cases also show that a detection does not depend
    // on the ones before it.
    const ClassicalForegroundDetector detector;
    TempFolder folder;
    for (const Case& c : {Case{scenes::Kind::flat, 0.95}, Case{scenes::Kind::gradient, 0.85},
                          Case{scenes::Kind::textured, 0.85}, Case{scenes::Kind::twoObjects, 0.95},
                          Case{scenes::Kind::cutByBottom, 0.95}, Case{scenes::Kind::cutByCorner, 0.95},
                          Case{scenes::Kind::ring, 0.95}, Case{scenes::Kind::patched, 0.95},
                          Case{scenes::Kind::paleOnPale, 0.9}, Case{scenes::Kind::mugWithShadow, 0.9},
                          Case{scenes::Kind::defocused, 0.95}}) {
        const scenes::Scene scene = scenes::makeScene(c.kind, 320, 240);
        const auto input = saveScene(scene, folder / (scene.name + ".png"));
        std::optional<ProcessedArtifact> artifact;
        try {
            artifact =
                CutoutProcessor::processSynchronously(input, kPlain, folder / "out", detector, {});
        } catch (const QuilloryError& error) {
            // A refusal passes only for the kinds that may have no subject, and only with this
            // error case. There is no artifact then, so the checks below are skipped.
            EXPECT_TRUE(scenes::mayHaveNoSubject(c.kind) &&
                        error.errorCase() == QuilloryError::Case::noForegroundSubjectDetected)
                << scene.name << ": " << error.what();
            continue;
        }
        EXPECT_EQ(artifact->metadata, (ArtifactMetadata{{"instances", std::to_string(scene.instances)}}))
            << scene.name;
        const RGBAImage output = loadRGBA(artifact->outputURL);
        // Fatal, because the comparisons below walk the truth and the output by the same index and
        // mean nothing if the sizes differ.
        ASSERT_EQ(output.width, scene.width);
        // Starts at byte 3 and steps by 4, so it reads just the alpha channel of the RGBA pixels.
        EXPECT_GE(scenes::intersectionOverUnion(scene.truth, output.rgba.data() + 3, 4), c.minimumIoU)
            << scene.name;
        // Checked apart from the overlap: a small hole inside a large subject hardly lowers the
        // intersection over union, yet is plainly visible in a cut-out.
        EXPECT_LE(
            scenes::largestFalseHoleShare(scene.truth, output.rgba.data() + 3, 4, scene.width, scene.height),
            0.005)
            << scene.name;
    }
}

TEST(ClassicalForegroundDetector, UniformPicturesAndNoiseHaveNoSubject) {
    const ClassicalForegroundDetector detector;
    TempFolder folder;
    for (const scenes::Kind kind : {scenes::Kind::uniform, scenes::Kind::noise}) {
        const scenes::Scene scene = scenes::makeScene(kind, 200, 160);
        const auto input = saveScene(scene, folder / (scene.name + ".png"));
        EXPECT_EQ(failureCase([&] {
                      (void)CutoutProcessor::processSynchronously(input, kPlain, folder / "out",
                                                                  detector, {});
                  }),
                  QuilloryError::Case::noForegroundSubjectDetected)
            << scene.name;
    }
    // A side of one pixel is below kMinWorkingSide (8), with or without reduction. The long
    // picture adds an extreme aspect ratio, where scaling by the longer side would leave far less
    // than a pixel of width.
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{1, 20000}}) {
        const auto input = folder / ("thin" + std::to_string(height) + ".png");
        saveImage(patternPixels(width, height), input);
        EXPECT_EQ(failureCase([&] {
                      (void)CutoutProcessor::processSynchronously(input, kPlain, folder / "out",
                                                                  detector, {});
                  }),
                  QuilloryError::Case::noForegroundSubjectDetected);
    }
    // The output folder may be missing or empty, but must hold no file. The existence test comes
    // first because is_empty throws on a missing path.
    EXPECT_FALSE(std::filesystem::exists(folder / "out") && !std::filesystem::is_empty(folder / "out"));
}

TEST(CutoutPipeline, BackgroundIsClearOrWhiteAndTrimAddsTheMargin) {
    TempFolder folder;
    saveImage(patternPixels(200, 100), folder / "a.png");
    // Subject = columns 50..149, rows 25..74: tight bounds 100 x 50.
    const RectangleDetector detector(0.25, 0.25, 0.75, 0.75);
    const auto clear = CutoutPipeline::render(folder / "a.png", {false, 0.04, false}, detector, {});
    EXPECT_EQ(clear.instanceCount, 1);
    EXPECT_EQ((std::pair{clear.pixelWidth, clear.pixelHeight}), (std::pair{200, 100}));
    const auto white = CutoutPipeline::render(folder / "a.png", {false, 0.04, true}, detector, {});
    const auto trimmed = CutoutPipeline::render(folder / "a.png", {true, 0.04, false}, detector, {});
    // The margin is 0.04 of each side's own length, added at both ends: 100 + 2 * 4 = 108 and 50 +
    // 2 * 2 = 54.
    EXPECT_EQ((std::pair{trimmed.pixelWidth, trimmed.pixelHeight}), (std::pair{108, 54}));

    auto decodePNG = [&](const std::vector<std::uint8_t>& png, const std::string& name) {
        // The stream is a temporary, destroyed at the end of this statement; that flushes and
        // closes the file before loadRGBA opens it.
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        return loadRGBA(folder / name);
    };
    const RGBAImage clearImage = decodePNG(clear.png, "clear.png");
    const RGBAImage whiteImage = decodePNG(white.png, "white.png");
    const RGBAImage source = loadRGBA(folder / "a.png");
    auto at = [](const RGBAImage& image, int x, int y) {
        return image.rgba.data() + (static_cast<size_t>(y) * image.width + x) * 4;
    };
    // Pixel (5, 5) lies well outside the rectangle, which starts at column 50 and row 25, so it
    // shows the background alone.
    EXPECT_EQ(at(clearImage, 5, 5)[3], 0);
    EXPECT_EQ(at(whiteImage, 5, 5)[0], 255);
    EXPECT_EQ(at(whiteImage, 5, 5)[3], 255);
    for (const RGBAImage* image : {&clearImage, &whiteImage}) {
        // Inside the subject the source shows through unchanged, and straight (not premultiplied).
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(at(*image, 100, 50)[c], at(source, 100, 50)[c], 1);
        }
    }
}

TEST(CutoutPipeline, ScaledMasksHaveTheTargetSizeAndStayWithinZeroToOne) {
    // A hard-edged mask rings under Lanczos; the result must still be coverage.
    ForegroundMask mask{8, 6, std::vector<float>(48, 0.0f), 1, {}};
    for (int y = 1; y < 5; ++y) {
        for (int x = 2; x < 6; ++x) {
            mask.coverage[static_cast<size_t>(y) * 8 + x] = 1.0f;
        }
    }
    // The three sizes take the separate paths of a mask: unchanged, enlarged by a factor that is
    // not whole, and reduced.
    for (const auto& [width, height] : {std::pair{8, 6}, std::pair{83, 61}, std::pair{3, 2}}) {
        const std::vector<float> scaled = CutoutPipeline::scaleMask(mask, width, height);
        ASSERT_EQ(scaled.size(), static_cast<size_t>(width) * height);
        EXPECT_GE(*std::min_element(scaled.begin(), scaled.end()), 0.0f);
        EXPECT_LE(*std::max_element(scaled.begin(), scaled.end()), 1.0f);
    }
    const std::vector<float> enlarged = CutoutPipeline::scaleMask(mask, 83, 61);
    EXPECT_EQ(*std::max_element(enlarged.begin(), enlarged.end()), 1.0f); // overshoot clamped, not lost
    // Compared exactly, without a tolerance: a mask that already has the target size must come
    // back untouched, not resampled.
    EXPECT_EQ(CutoutPipeline::scaleMask(mask, 8, 6), mask.coverage);
}

TEST(CutoutPipeline, LargePicturesAreDetectedSmallerAndWrittenAt4096) {
    TempFolder folder;
    struct Case {
        int width, height, detectedWidth, outputWidth;
    };
    // The pair sits on either side of the limit. At 4096 the picture is detected and written at
    // its own size; one pixel more and detection sees 3072 columns while the output is held to
    // 4096. The height of 16 keeps such wide pictures cheap.
    for (const Case& c : {Case{4096, 16, 4096, 4096}, Case{4097, 16, 3072, 4096}}) {
        const auto input = folder / ("wide" + std::to_string(c.width) + ".png");
        saveImage(patternPixels(c.width, c.height), input);
        const RectangleDetector detector(0, 0, 1, 1);
        const auto rendered = CutoutPipeline::render(input, kPlain, detector, {});
        EXPECT_EQ(detector.seenWidth, c.detectedWidth);
        EXPECT_EQ(rendered.pixelWidth, c.outputWidth);
    }
}

// The run's memory is taken from the pool the image jobs share before decoding and given back after.
TEST(CutoutPipeline, ARunHoldsItsMemoryFromTheSharedPool) {
    class MeasuringDetector final : public ForegroundDetector {
    public:
        ForegroundMask detect(const RGBAImage& image, const std::stop_token& stop) const override {
            // Read from inside the detection, the one moment when the run's reservation is sure to
            // be held.
            reservedWhileDetecting = DecodeMemoryPool::shared().reservedBytes();
            return RectangleDetector(0.2, 0.2, 0.8, 0.8).detect(image, stop);
        }
        std::int64_t peakBytes(std::int64_t pixels) const override { return 1000 * pixels + (std::int64_t{1} << 20); }
        mutable std::int64_t reservedWhileDetecting = 0;
    };
    TempFolder folder;
    saveImage(patternPixels(120, 90), folder / "a.png");
    // The pool is shared by the whole process, so the checks compare with this starting level
    // instead of with zero.
    const std::int64_t before = DecodeMemoryPool::shared().reservedBytes();
    const MeasuringDetector detector;
    (void)CutoutPipeline::render(folder / "a.png", kPlain, detector, {});
    // For 120 * 90 = 10800 pixels the detector's own share is 10,800,000 bytes plus 1 MiB; the
    // pipeline's kJobBytesPerPixel comes on top for each pixel. A lower bound, since the run may
    // reserve more.
    EXPECT_GE(detector.reservedWhileDetecting - before, 120 * 90 * (1000 + kJobBytesPerPixel) + (1 << 20));
    EXPECT_EQ(DecodeMemoryPool::shared().reservedBytes(), before);
}

// A detector that still has to get ready does that on a thread of its own while the picture decodes; when
// that fails (here: cancelled while waiting its turn), the run goes on and its detection decides.
TEST(CutoutPipeline, ADetectorGettingReadyWhileThePictureDecodesMayFailWithoutHarm) {
    class UnpreparedDetector final : public ForegroundDetector {
    public:
        ForegroundMask detect(const RGBAImage& image, const std::stop_token& stop) const override {
            return RectangleDetector(0.2, 0.2, 0.8, 0.8).detect(image, stop);
        }
        [[nodiscard]] bool isPrepared() const override { return false; }
        void prepare(const std::stop_token&) const override {
            // Counted before the throw, so that the failed attempt shows. The counter is atomic
            // because this runs on another thread than the test's.
            ++preparations;
            throw CancellationError();
        }
        mutable std::atomic<int> preparations{0};
    };
    TempFolder folder;
    saveImage(patternPixels(120, 90), folder / "a.png");
    const UnpreparedDetector detector;
    const auto rendered = CutoutPipeline::render(folder / "a.png", kPlain, detector, {});
    EXPECT_EQ(rendered.pixelWidth, 120);
    // Exactly one: the preparation is attempted, and not repeated after it fails.
    EXPECT_EQ(detector.preparations, 1);
}

TEST(CutoutPipeline, RotatedPicturesAreCutOutUpright) {
    TempFolder folder;
    saveImage(patternPixels(80, 40), folder / "turned.jpg", {.orientation = 6});
    const RectangleDetector detector(0.2, 0.2, 0.8, 0.8);
    const auto rendered = CutoutPipeline::render(folder / "turned.jpg", kPlain, detector, {});
    // Orientation 6 asks for a quarter turn on display, so the stored 80 x 40 becomes 40 x 80.
    EXPECT_EQ((std::pair{rendered.pixelWidth, rendered.pixelHeight}), (std::pair{40, 80}));
}

TEST(CutoutProcessor, NamesOutputsAfterTheInputWithoutReplacing) {
    TempFolder folder;
    saveImage(patternPixels(60, 40), folder / "photo.jpeg");
    std::filesystem::create_directories(folder / "out");
    // Takes the name the output would get first. The content is no PNG on purpose: reading "keep"
    // back at the end proves that the file was left alone.
    std::ofstream(folder / "out" / "photo_cutout.png") << "keep";
    const RectangleDetector detector(0.2, 0.2, 0.8, 0.8, 3);
    const ProcessedArtifact artifact = CutoutProcessor::processSynchronously(
        folder / "photo.jpeg", kPlain, folder / "out", detector, {});
    EXPECT_EQ(artifact.outputURL.filename(), "photo_cutout_2.png");
    EXPECT_EQ(artifact.metadata, (ArtifactMetadata{{"instances", "3"}}));
    EXPECT_EQ(artifact.actionHistory, std::vector<DropActionKind>{DropActionKind::cutout});
    std::ifstream kept(folder / "out" / "photo_cutout.png");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "keep");
}

// A detector that holds every caller until released, to watch the two-at-a-time bound and cancellation.
class GateDetector final : public ForegroundDetector {
public:
    // Counts itself in, then waits for the gate; once open, the gate stays open and later callers
    // pass straight through. The stop token is ignored, so a cancelled detection is still held
    // until the test calls open().
    ForegroundMask detect(const RGBAImage& image, const std::stop_token&) const override {
        std::unique_lock lock(mutex_);
        ++running_;
        peak_ = std::max(peak_, running_);
        changed_.notify_all();
        test::await(changed_, lock, [&] { return open_; }, "the test to open the gate");
        --running_;
        return RectangleDetector(0.2, 0.2, 0.8, 0.8).detect(image, {});
    }
    void waitForRunning(int count) const {
        std::unique_lock lock(mutex_);
        // Waits for an exact count, so it belongs before open(), after which detections leave and
        // the count falls.
        test::await(changed_, lock, [&] { return running_ == count; }, "detections to reach the gate");
    }
    void open() const {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    [[nodiscard]] int peak() const {
        std::lock_guard lock(mutex_);
        return peak_;
    }

private:
    // Guards the three values below. They are mutable, like the lock itself, because detect is
    // const.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int running_ = 0;
    mutable int peak_ = 0;
    mutable bool open_ = false;
};

TEST(CutoutProcessor, RunsTwoAtATimeAndAQueuedCancelWritesNothing) {
    TempFolder folder;
    saveImage(patternPixels(40, 30), folder / "a.png");
    auto detector = std::make_shared<GateDetector>();
    // Four threads for four calls, so that the pool is not what limits them: a peak of two must
    // come from the processor.
    ThreadPool pool(4);
    CutoutProcessor processor(detector, pool);
    std::vector<std::future<Outcome<ProcessedArtifact>>> results;
    std::vector<std::stop_source> stops(4);
    for (int i = 0; i < 4; ++i) {
        // A promise can only be moved; sharing it keeps the completion copyable and the promise
        // alive until the call ends.
        auto promise = std::make_shared<std::promise<Outcome<ProcessedArtifact>>>();
        results.push_back(promise->get_future());
        processor.process(
            folder / "a.png", kPlain, folder / "out", stops[static_cast<size_t>(i)].get_token(),
            [promise](Outcome<ProcessedArtifact> outcome) { promise->set_value(std::move(outcome)); });
    }
    // Both permits are now taken and their holders cannot leave, so the last call has to be queued
    // when it is cancelled.
    detector->waitForRunning(2);
    stops[3].request_stop(); // still waiting for a permit
    // Awaited while the gate is still closed, which shows that a queued call ends on cancellation
    // without waiting for a permit.
    const auto queued = test::await(results[3], "the queued call's cancellation");
    ASSERT_FALSE(succeeded(queued));
    EXPECT_TRUE(std::get<1>(queued).isCancellation());
    detector->open();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(succeeded(test::await(results[static_cast<size_t>(i)], "a gated cut-out")));
    }
    EXPECT_EQ(detector->peak(), 2);
    // Three files from one input: the runs found separate names, and the cancelled call wrote
    // none. A default directory iterator is the end.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "out"), {}), 3);
}

TEST(CutoutProcessor, CancellingWhileRenderingLeavesNoFile) {
    TempFolder folder;
    saveImage(patternPixels(40, 30), folder / "a.png");
    auto detector = std::make_shared<GateDetector>();
    ThreadPool pool(2);
    CutoutProcessor processor(detector, pool);
    std::stop_source stop;
    auto outcome = test::boundedOutcome<ProcessedArtifact>([&](Completion<ProcessedArtifact> done) {
        processor.process(folder / "a.png", kPlain, folder / "out", stop.get_token(), std::move(done));
        // The order matters: the detection is first known to be running, then stop is requested,
        // and only then may it finish. Opening the gate earlier could let the run complete before
        // the request.
        detector->waitForRunning(1);
        stop.request_stop();
        detector->open();
    });
    ASSERT_FALSE(succeeded(outcome));
    EXPECT_TRUE(std::get<1>(outcome).isCancellation());
    EXPECT_FALSE(std::filesystem::exists(folder / "out") && !std::filesystem::is_empty(folder / "out"));
}

// The permits are shared with queued calls: destroying the engine with runs waiting loses no completion.
TEST(CutoutProcessor, DestroyedWithRunsQueuedStillCompletesEachOnce) {
    TempFolder folder;
    ManualExecutor pool;
    // One counter for each call, because a total of four could hide one completion lost and
    // another delivered twice. It is declared outside the block, as completions may arrive after
    // the processor is gone.
    std::vector<int> completions(4);
    {
        CutoutProcessor processor(std::make_shared<ClassicalForegroundDetector>(), pool);
        for (std::size_t i = 0; i < completions.size(); ++i) {
            processor.process(folder / "missing.png", kPlain, folder / "out", {},
                              [&, i](Outcome<ProcessedArtifact> outcome) {
                                  EXPECT_FALSE(succeeded(outcome));
                                  ++completions[i];
                              });
        }
    }
    // The processor is already destroyed here, so what is still queued must run without it.
    pool.runAll();
    EXPECT_EQ(completions, std::vector<int>(4, 1));
}

} // namespace
} // namespace quillory
