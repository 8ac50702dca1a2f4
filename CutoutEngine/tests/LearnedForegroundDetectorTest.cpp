// SPDX-License-Identifier: GPL-3.0-or-later
// The learned detector with the real subject model, which the build puts into the build tree (this binary's
// QUILLORY_MODEL_DIR points there). A build that could not fetch the model fails these tests and says so.
// Every run of the subject model costs seconds, so the cases that need one are few and share it, read once.
#include "BoundedWait.h"
#include "CutoutProcessor.h"
#include "Executor.h"
#include "LearnedForegroundDetector.h"
#include "QuilloryError.h"
#include "SceneFixtures.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace quillory {
namespace {

using testing::loadRGBA;
using testing::saveImage;
using testing::TempFolder;

constexpr CutoutOptions kPlain{false, 0.04, false};

const LearnedForegroundDetector& installedDetector() {
    static const LearnedForegroundDetector detector;
    return detector;
}

bool modelInstalled() {
    std::error_code error;
    return std::filesystem::is_regular_file(installedDetector().modelFile(), error);
}

#define REQUIRE_MODEL()                                                                                      \
    ASSERT_TRUE(modelInstalled()) << "the subject model is missing at " << installedDetector().modelFile()   \
                                  << ": the build fetches it with scripts/subject-model (see the build log)"

std::optional<QuilloryError> errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const QuilloryError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(LearnedForegroundDetector, CutsOutGeneratedSubjectsAndFindsNoneInPlainPictures) {
    REQUIRE_MODEL();
    struct Case {
        scenes::Kind kind;
        double minimumIoU; // 0: no subject expected
    };
    TempFolder folder;
    for (const Case& c : {Case{scenes::Kind::flat, 0.95}, Case{scenes::Kind::twoObjects, 0.95},
                          Case{scenes::Kind::uniform, 0}, Case{scenes::Kind::noise, 0}}) {
        const scenes::Scene scene = scenes::makeScene(c.kind, 360, 270);
        const auto input = folder / (scene.name + ".png");
        saveImage(testing::Pixels{scene.width, scene.height, 3, scene.rgb}, input);
        std::optional<ProcessedArtifact> artifact;
        const auto error = errorOf([&] {
            artifact = CutoutProcessor::processSynchronously(input, kPlain, folder / "out",
                                                             installedDetector(), {});
        });
        if (c.minimumIoU == 0) {
            ASSERT_TRUE(error.has_value()) << scene.name;
            EXPECT_EQ(error->errorCase(), QuilloryError::Case::noForegroundSubjectDetected) << scene.name;
            continue;
        }
        ASSERT_FALSE(error.has_value()) << scene.name << ": " << error->what();
        EXPECT_EQ(artifact->metadata, (ArtifactMetadata{{"instances", std::to_string(scene.instances)}}))
            << scene.name;
        const RGBAImage output = loadRGBA(artifact->outputURL);
        ASSERT_EQ(output.width, scene.width);
        EXPECT_GE(scenes::intersectionOverUnion(scene.truth, output.rgba.data() + 3, 4), c.minimumIoU)
            << scene.name;
    }
    // Nothing written for the pictures without a subject: two cut-outs in all.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "out"), {}), 2);
}

// Transparent pixels may hold any colour (here loud noise): the subject model must see the subject over a
// plain backdrop, and what was transparent stays transparent.
TEST(LearnedForegroundDetector, PicturesWithTransparencyAreSeenOverAPlainBackdrop) {
    REQUIRE_MODEL();
    TempFolder folder;
    const int width = 240;
    const int height = 180;
    testing::Pixels picture{width, height, 4, std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 4)};
    std::vector<std::uint8_t> truth(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto i = static_cast<size_t>(y) * width + x;
            const bool inside = scenes::insideEllipse(x + 0.5, y + 0.5, 120, 95, 60, 55);
            std::uint8_t* pixel = picture.data.data() + i * 4;
            for (int c = 0; c < 3; ++c) {
                pixel[c] = inside ? static_cast<std::uint8_t>(60 + 50 * c)
                                  : static_cast<std::uint8_t>(255 * scenes::hashNoise(x, y, 4 + c));
            }
            pixel[3] = inside ? 255 : 0;
            truth[i] = inside;
        }
    }
    saveImage(picture, folder / "logo.png");
    const ProcessedArtifact artifact = CutoutProcessor::processSynchronously(
        folder / "logo.png", kPlain, folder / "out", installedDetector(), {});
    const RGBAImage output = loadRGBA(artifact.outputURL);
    EXPECT_GE(scenes::intersectionOverUnion(truth, output.rgba.data() + 3, 4), 0.95);
    for (size_t i = 0; i < truth.size(); ++i) {
        if (!truth[i]) {
            ASSERT_EQ(output.rgba[i * 4 + 3], 0) << "pixel " << i;
        }
    }
}

TEST(LearnedForegroundDetector, AMissingOrDamagedModelIsReportedNotReplaced) {
    TempFolder folder;
    const scenes::Scene scene = scenes::makeScene(scenes::Kind::flat, 64, 48);
    saveImage(testing::Pixels{scene.width, scene.height, 3, scene.rgb}, folder / "a.png");
    std::ofstream(folder / "damaged.onnx") << "not a network";
    for (const auto& model : {folder / "nowhere" / "isnet-768.onnx", folder / "damaged.onnx"}) {
        const LearnedForegroundDetector detector(model);
        const auto error = errorOf([&] {
            (void)CutoutProcessor::processSynchronously(folder / "a.png", kPlain, folder / "out", detector,
                                                        {});
        });
        ASSERT_TRUE(error.has_value()) << model;
        EXPECT_EQ(error->errorCase(), QuilloryError::Case::subjectModelMissing) << model;
        EXPECT_NE(error->detail().find(model.string()), std::string::npos) << error->detail();
    }
    // Through the engine's asynchronous entry, as a card would meet it.
    ThreadPool pool(1);
    CutoutProcessor processor(std::make_shared<LearnedForegroundDetector>(folder / "nowhere.onnx"), pool);
    const auto outcome = test::boundedOutcome<ProcessedArtifact>([&](Completion<ProcessedArtifact> done) {
        processor.process(folder / "a.png", kPlain, folder / "out", {}, std::move(done));
    });
    ASSERT_FALSE(succeeded(outcome));
    ASSERT_TRUE(std::get<1>(outcome).error.has_value());
    EXPECT_EQ(std::get<1>(outcome).error->localizedDescription(),
              "Cut Out's subject model is missing or damaged. Reinstall Quillory to restore it.");
    EXPECT_FALSE(std::filesystem::exists(folder / "out") && !std::filesystem::is_empty(folder / "out"));
}

TEST(LearnedForegroundDetector, TheModelFolderVariableDecidesWhereTheModelIsLookedFor) {
    const char* previous = std::getenv(LearnedForegroundDetector::kModelFolderVariable);
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv(LearnedForegroundDetector::kModelFolderVariable, "/opt/models", 1);
    EXPECT_EQ(LearnedForegroundDetector::installedModelFile(), std::filesystem::path("/opt/models/isnet-768.onnx"));
    ::unsetenv(LearnedForegroundDetector::kModelFolderVariable);
    // Without it: share/quillory/models of the installation (here, the build tree) holding this program.
    EXPECT_EQ(LearnedForegroundDetector::installedModelFile().parent_path().filename(), "models");
    if (previous != nullptr) {
        ::setenv(LearnedForegroundDetector::kModelFolderVariable, saved.c_str(), 1);
    }
}

// A light ellipse on a dark ground (the kind of subject the detector finds in the smallest pictures).
testing::Pixels lightEllipse(int width, int height) {
    testing::Pixels pixels{width, height, 3,
                           std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 3, 20)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (scenes::insideEllipse(x + 0.5, y + 0.5, width / 2.0, height / 2.0, 0.3 * width,
                                      0.3 * height)) {
                std::fill_n(pixels.data.data() + (static_cast<size_t>(y) * width + x) * 3, 3, 240);
            }
        }
    }
    return pixels;
}

// Pictures too small for a subject are answered without the subject model: a detector whose model file is
// missing still says "no subject" for them, and "model missing" for the smallest pictures it could find one in.
TEST(LearnedForegroundDetector, PicturesTooSmallForASubjectAreAnsweredBeforeTheModelIsRead) {
    TempFolder folder;
    const LearnedForegroundDetector missing(folder / "nowhere" / "isnet-768.onnx");
    struct Case {
        int width;
        int height;
        bool tooSmall;
    };
    for (const Case& c : {Case{1, 1, true}, Case{2, 400, true}, Case{400, 2, true}, Case{7, 7, true},
                          Case{3, 7, true}, Case{8, 8, false}, Case{16, 3, false}, Case{5, 12, false}}) {
        const auto input = folder / (std::to_string(c.width) + "x" + std::to_string(c.height) + ".png");
        saveImage(lightEllipse(c.width, c.height), input);
        const auto error = errorOf([&] {
            (void)CutoutProcessor::processSynchronously(input, kPlain, folder / "out", missing, {});
        });
        ASSERT_TRUE(error.has_value()) << input;
        EXPECT_EQ(error->errorCase(), c.tooSmall ? QuilloryError::Case::noForegroundSubjectDetected
                                                 : QuilloryError::Case::subjectModelMissing)
            << input;
    }
    // Just above the bound the subject model does find a subject.
    REQUIRE_MODEL();
    saveImage(lightEllipse(16, 3), folder / "strip.png");
    const ProcessedArtifact artifact = CutoutProcessor::processSynchronously(
        folder / "strip.png", kPlain, folder / "out", installedDetector(), {});
    EXPECT_EQ(artifact.metadata.at("instances"), "1");
}

// The mask the pipeline uses row by row is the mask detect() makes whole.
TEST(LearnedForegroundDetector, RowsOnDemandAreTheWholeMask) {
    REQUIRE_MODEL();
    const scenes::Scene scene = scenes::makeScene(scenes::Kind::twoObjects, 300, 200);
    RGBAImage image;
    image.width = scene.width;
    image.height = scene.height;
    image.colorSpaceName = "sRGB";
    for (size_t i = 0; i < scene.rgb.size(); i += 3) {
        image.rgba.insert(image.rgba.end(), {scene.rgb[i], scene.rgb[i + 1], scene.rgb[i + 2], 255});
    }
    const ForegroundMask whole = installedDetector().detect(image, {});
    const ForegroundMask rows = installedDetector().detectRows(image, {});
    ASSERT_TRUE(rows.rows);
    ASSERT_EQ(whole.coverage.size(), static_cast<size_t>(scene.width) * scene.height);
    EXPECT_EQ(rows.instanceCount, whole.instanceCount);
    std::vector<float> band(static_cast<size_t>(scene.width) * 7);
    for (int first = 0; first < scene.height; first += 7) {
        const int count = std::min(7, scene.height - first);
        rows.coverageRows(first, count, band.data());
        for (size_t i = 0; i < static_cast<size_t>(count) * scene.width; ++i) {
            ASSERT_EQ(band[i], whole.coverage[static_cast<size_t>(first) * scene.width + i])
                << "row " << first;
        }
    }
}

} // namespace
} // namespace quillory
