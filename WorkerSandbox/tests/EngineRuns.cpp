// SPDX-License-Identifier: GPL-3.0-or-later
// The image runs. The PDF and video inputs are made in files of their own: the fixtures of the different
// engines' tests can't share a file.
#include "EngineRuns.h"

#include "BeautifyConfig.h"
#include "ClassicalForegroundDetector.h"
#include "CompressionPreset.h"
#include "CutoutProcessor.h"
#include "EngineProtocols.h"
#include "ImageBeautifier.h"
#include "SceneFixtures.h"
#include "SmartRenameEngine.h"
#include "TestImages.h"

namespace quillory::test {

// PDFRuns.cpp and VideoRuns.cpp
void writeTestPDF(const std::filesystem::path& path, int imagePixels);
// The signature already matches EngineRun::makeInput, so the video entry stores this function
// directly; writeTestPDF takes a pixel count as well and needs a lambda to fix it.
void writeTestClip(const std::filesystem::path& path);
// The image, PDF and video runs all go through this one function and differ only in the preset
// they pass.
ProcessedArtifact compressForTest(const std::filesystem::path& input, CompressionPreset preset,
                                  const std::filesystem::path& outputDirectory);

// Building the table makes no input and starts no engine: that waits until a caller invokes
// makeInput and then run, with the same input path. The lambdas capture nothing, so entries share
// no state and can be run singly, in a forked child for instance.
std::vector<EngineRun> engineRuns() {
    // The two leading strings of each entry are literals, so the pointers in EngineRun stay valid
    // however long the vector or a copy of an entry lives.
    return {
        {"an image compression", "photo.png",
         [](const std::filesystem::path& input) {
             testing::saveImage(testing::patternPixels(240, 160), input);
         },
         [](const std::filesystem::path& input, const std::filesystem::path& outputDirectory) {
             return compressForTest(input, CompressionPreset::imageSmart, outputDirectory);
         }},
        {"a cut-out", "subject.png",
         [](const std::filesystem::path& input) {
             // The cut-out takes its input from a generated scene instead of the pattern the other
             // image runs use.
             const scenes::Scene scene = scenes::makeScene(scenes::Kind::flat, 320, 240);
             testing::saveImage(testing::Pixels{scene.width, scene.height, 3, scene.rgb}, input);
         },
         [](const std::filesystem::path& input, const std::filesystem::path& outputDirectory) {
             // The detector is a temporary that lives until this return statement ends, so it
             // outlasts the call but nothing may hold on to it afterwards.
             return CutoutProcessor::processSynchronously(input, CutoutOptions{false, 0.04, false},
                                                          outputDirectory,
                                                          ClassicalForegroundDetector(), {});
         }},
        {"a beautify", "screenshot.png",
         [](const std::filesystem::path& input) {
             testing::saveImage(testing::patternPixels(400, 260), input);
         },
         [](const std::filesystem::path& input, const std::filesystem::path& outputDirectory) {
             // The config is filled by position: swapping the two closing numbers, 0.1 and 0.6,
             // would still compile.
             return ImageBeautifier::exportSynchronously(input,
                                                         BeautifyConfig{"aurora_indigo",
                                                                        BeautifyAspectRatio::automatic,
                                                                        CornerRadiusLevel::medium, 0.1, 0.6},
                                                         outputDirectory, {});
         }},
        {"a PDF compression", "report.pdf",
         [](const std::filesystem::path& input) { writeTestPDF(input, 300); },
         [](const std::filesystem::path& input, const std::filesystem::path& outputDirectory) {
             return compressForTest(input, CompressionPreset::pdfEmail96DPI, outputDirectory);
         }},
        {"a video compression", "clip.mp4", writeTestClip,
         [](const std::filesystem::path& input, const std::filesystem::path& outputDirectory) {
             return compressForTest(input, CompressionPreset::videoDiscord10MB, outputDirectory);
         }},
        {"a renamed copy", "scan.png",
         [](const std::filesystem::path& input) {
             testing::saveImage(testing::patternPixels(120, 80), input);
         },
         [](const std::filesystem::path& input, const std::filesystem::path& outputDirectory) {
             // Each call makes its own engine and undo manager, so no undo record carries over
             // from one run to the next.
             const SmartRenameEngine engine(SmartRenameEngine::Options{},
                                            std::make_shared<RenameUndoManager>(10));
             // The proposal is written out by hand, so the run doesn't depend on what a name
             // suggestion would yield for a pattern image.
             return engine.applySynchronously(
                 RenameProposal{input, "2024-05 Invoice", "png", "Invoice", "en", false},
                 RenameMode::safeCopy, outputDirectory, UnrestrictedFileRenameAccess(), {});
         }},
    };
}

// Kept out of engineRuns(), so a test looping over that table doesn't cover this case and has to
// ask for it.
EngineRun alreadyOptimalPDFRun() {
    return {"an already optimal PDF (a copy of the input)", "letter.pdf",
            [](const std::filesystem::path& input) { writeTestPDF(input, 0); },
            [](const std::filesystem::path& input, const std::filesystem::path& outputDirectory) {
                // The preset is the one the "report.pdf" run uses; only the input differs, made
                // with 0 image pixels instead of 300.
                return compressForTest(input, CompressionPreset::pdfEmail96DPI, outputDirectory);
            }};
}

} // namespace quillory::test
