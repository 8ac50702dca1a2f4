// SPDX-License-Identifier: GPL-3.0-or-later
#include "BeautifyRenderer.h"
#include "BoundedWait.h"
#include "ImageBeautifier.h"

#include "Cancellation.h"
#include "Executor.h"
#include "QuilloryError.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace quillory {
namespace {

using testing::loadRGBA;
using testing::patternPixels;
using testing::saveImage;
using testing::TempFolder;

// Runs the beautifier on small generated pictures in temporary folders and inspects the files and
// bytes that come out. Exports go through ImageBeautifier, which names and writes a file, while
// previews and comparison pictures mostly come from BeautifyRenderer::render as bytes in memory,
// decoded again by decodeBytes. Later tests drive the asynchronous calls for cancellation and for
// completions that arrive after the engine is gone. Expected positions follow from this config's
// margin of a quarter of the long side.
const BeautifyConfig kConfig{"mesh_ocean", BeautifyAspectRatio::automatic, CornerRadiusLevel::large, 0.25, 1.0};

// Rows are packed with four bytes per pixel. The index is formed in size_t so that large pictures
// don't overflow int; x and y are not checked, and the pointer is valid only while the image
// lives.
const std::uint8_t* at(const RGBAImage& image, int x, int y) {
    return image.rgba.data() + (static_cast<size_t>(y) * image.width + x) * 4;
}

// An unweighted sum from 0 to 765, good enough for comparing two pixels.
double luminance(const RGBAImage& image, int x, int y) {
    const auto* p = at(image, x, y);
    return p[0] + p[1] + p[2];
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, before the
// file is read back. An existing file at the path is overwritten.
RGBAImage decodeBytes(const std::vector<std::uint8_t>& bytes, const std::filesystem::path& path) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return loadRGBA(path);
}

TEST(ImageBeautifier, ExportPlacesTheImageUnchangedOnAnOpaqueBackground) {
    TempFolder folder;
    saveImage(patternPixels(200, 100), folder / "shot.png");
    const ProcessedArtifact artifact = ImageBeautifier::exportSynchronously(folder / "shot.png", kConfig, folder / "out", {});
    EXPECT_EQ(artifact.outputURL.filename(), "shot_beautified.png");
    EXPECT_EQ(artifact.metadata, (ArtifactMetadata{{"preset", "mesh_ocean"}, {"aspect", "auto"}}));
    const RGBAImage output = loadRGBA(artifact.outputURL);
    const RGBAImage source = loadRGBA(folder / "shot.png");
    // Asserted rather than expected, because the fixed coordinates below would otherwise index
    // outside the buffer.
    ASSERT_EQ((std::pair{output.width, output.height}), (std::pair{300, 200})); // padding 50
    EXPECT_FALSE(output.hasTransparency());
    EXPECT_EQ(readImageInfo(openImage(artifact.outputURL), "o").pixelWidth, 300);
    // Inside the image (away from the rounded corners) the screenshot's pixels come through within one level.
    int worst = 0;
    // Starting 10 pixels in avoids the rounded corners; adding the margin of 50 maps a source
    // pixel to its place in the output.
    for (int y = 10; y < 90; y += 7) {
        for (int x = 10; x < 190; x += 7) {
            for (int c = 0; c < 3; ++c) {
                worst = std::max(worst, std::abs(at(output, x + 50, y + 50)[c] - at(source, x, y)[c]));
            }
        }
    }
    EXPECT_LE(worst, 1);
    // The rounded corner shows the background, not the image's corner pixel.
    EXPECT_GT(std::abs(at(output, 50, 50)[2] - at(source, 0, 0)[2]), 8);
    // The shadow falls below the image: it darkens the background more under the image than above it.
    BeautifyConfig noShadow = kConfig;
    noShadow.shadowIntensity = 0;
    const auto bare = decodeBytes(BeautifyRenderer::render(folder / "shot.png", noShadow, std::nullopt, false, {}).data,
                                  folder / "bare.png");
    // The image covers rows 50 to 149, so rows 153 and 47 both lie just outside it, at equal
    // distance from its edges. Subtracting from the shadowless render leaves only what the shadow
    // darkened.
    const double darkerBelow = luminance(bare, 150, 153) - luminance(output, 150, 153);
    const double darkerAbove = luminance(bare, 150, 47) - luminance(output, 150, 47);
    EXPECT_GT(darkerBelow, darkerAbove + 10);
    // The same input renders to the same bytes.
    const auto again = ImageBeautifier::exportSynchronously(folder / "shot.png", kConfig, folder / "out", {});
    // A second export to the same folder takes a numbered name, which leaves the first file there
    // to compare with.
    EXPECT_EQ(again.outputURL.filename(), "shot_beautified_2.png");
    EXPECT_EQ(testing::readBytes(again.outputURL), testing::readBytes(artifact.outputURL));
}

TEST(ImageBeautifier, PhotoSourcesByContentBecomeJPEG) {
    TempFolder folder;
    saveImage(patternPixels(60, 40), folder / "photo.jpg");
    saveImage(patternPixels(60, 40), folder / "real-png.png");
    std::filesystem::copy_file(folder / "photo.jpg", folder / "disguised.png");
    std::filesystem::copy_file(folder / "real-png.png", folder / "disguised.jpg");
    struct Case {
        const char* name;
        const char* extension;
    };
    // The disguised files carry the other format's extension, so the result proves that the bytes
    // decide and the name doesn't.
    for (const Case& c : {Case{"photo.jpg", ".jpg"}, Case{"disguised.png", ".jpg"}, Case{"real-png.png", ".png"},
                          Case{"disguised.jpg", ".png"}}) {
        const auto artifact = ImageBeautifier::exportSynchronously(folder / c.name, kConfig, folder / "out", {});
        EXPECT_EQ(artifact.outputURL.extension(), c.extension) << c.name;
        // Previews are PNG whatever the source; bytes 1 to 3 of the PNG signature spell the name.
        const auto preview = BeautifyRenderer::render(folder / c.name, kConfig, 64, false, {});
        EXPECT_EQ(preview.fileExtension, "png");
        EXPECT_EQ(std::string(preview.data.begin() + 1, preview.data.begin() + 4), "PNG");
    }
    // HEIF containers by their brand; AVIF shares the container but is no HEIC/HEIF picture.
    for (const auto& [brand, expected] : {std::pair{"heic", true}, std::pair{"mif1", true}, std::pair{"avif", false}}) {
        // The explicit length of 4 keeps the leading zero bytes, which would end a plain C string
        // at once. The brand follows directly after "ftyp".
        std::ofstream(folder / "box.bin", std::ios::binary) << std::string("\0\0\0\x18", 4) << "ftyp" << brand << "0000";
        EXPECT_EQ(BeautifyRenderer::isJPEGFamily(folder / "box.bin"), expected) << brand;
    }
}

TEST(ImageBeautifier, PreviewsAreBoundedAndRotatedSourcesLaidOutUpright) {
    TempFolder folder;
    saveImage(patternPixels(160, 80), folder / "turned.jpg", {.orientation = 6});
    // No margin and no shadow, so the canvas has exactly the size of the upright image.
    const BeautifyConfig plain{"paper_mist", BeautifyAspectRatio::automatic, CornerRadiusLevel::small, 0, 0};
    const auto full = BeautifyRenderer::render(folder / "turned.jpg", plain, std::nullopt, true, {});
    EXPECT_EQ((std::pair{full.width, full.height}), (std::pair{80, 160}));
    struct Case {
        double maxEdge;
        int longSide;
    };
    // The limit applies to the long side: 4 is raised to the minimum of 16, 1000 doesn't enlarge
    // the 160 pixels, and NaN means no limit.
    for (const Case& c : {Case{40, 40}, Case{4, 16}, Case{1000, 160}, Case{std::numeric_limits<double>::quiet_NaN(), 160}}) {
        const auto preview = BeautifyRenderer::render(folder / "turned.jpg", plain, c.maxEdge, false, {});
        EXPECT_EQ(std::max(preview.width, preview.height), c.longSide) << c.maxEdge;
        const RGBAImage decoded = decodeBytes(preview.data, folder / "p.png");
        EXPECT_EQ(std::max(decoded.width, decoded.height), c.longSide);
        EXPECT_GT(decoded.height, decoded.width);
    }
}

TEST(ImageBeautifier, OddConfigurationsAndColourSpaces) {
    TempFolder folder;
    saveImage(patternPixels(50, 30), folder / "p3.png", {.displayP3 = true});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const BeautifyConfig odd{"no_such_preset", BeautifyAspectRatio::square1x1, CornerRadiusLevel::medium, nan, -3};
    const auto artifact = ImageBeautifier::exportSynchronously(folder / "p3.png", odd, folder / "out", {});
    // The metadata names the preset that was used after the fallback, not the unknown one asked
    // for. The NaN margin counts as 0, so 50 x 30 becomes a 50 x 50 square.
    EXPECT_EQ(artifact.metadata, (ArtifactMetadata{{"preset", "aurora_indigo"}, {"aspect", "square1x1"}}));
    const OpenedImage written = openImage(artifact.outputURL);
    const ImageInfo info = readImageInfo(written, "out");
    EXPECT_TRUE(info.isDisplayP3);
    EXPECT_EQ((std::pair{info.pixelWidth, info.pixelHeight}), (std::pair{50, 50}));

    saveImage(patternPixels(50, 30), folder / "plain.png");
    const auto plain = ImageBeautifier::exportSynchronously(folder / "plain.png", kConfig, folder / "out", {});
    EXPECT_FALSE(readImageInfo(openImage(plain.outputURL), "out").isDisplayP3);
}

TEST(ImageBeautifier, TransparentImagesKeepTheirOutline) {
    TempFolder folder;
    // Left half opaque, right half at alpha 96: no rounded corners, the background shows through the right half.
    saveImage(patternPixels(100, 60, 4), folder / "cut.png");
    // Large rounding is requested on purpose, to show that it has no effect here. The margin is
    // 0.2 x 100 = 20, the offset used below.
    const BeautifyConfig config{"paper_graphite", BeautifyAspectRatio::automatic, CornerRadiusLevel::large, 0.2, 0};
    const auto output = decodeBytes(BeautifyRenderer::render(folder / "cut.png", config, std::nullopt, false, {}).data,
                                    folder / "o.png");
    const RGBAImage source = loadRGBA(folder / "cut.png");
    EXPECT_FALSE(output.hasTransparency());
    // Top-left image pixel is kept as it is (no rounding of the corner).
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(at(output, 20, 20)[c], at(source, 0, 0)[c], 1);
    }
    // The translucent half mixes with the dark background: darker than the source's red there.
    EXPECT_LT(at(output, 20 + 90, 20 + 30)[0], at(source, 90, 30)[0] - 40);
}

TEST(ImageBeautifier, BrokenInputsAndCancellation) {
    TempFolder folder;
    std::ofstream(folder / "bad.png") << "nope";
    try {
        (void)ImageBeautifier::exportSynchronously(folder / "bad.png", kConfig, folder / "out", {});
        ADD_FAILURE();
    } catch (const QuilloryError& error) {
        EXPECT_EQ(error.errorCase(), QuilloryError::Case::imageDecodingFailed);
    }
    saveImage(patternPixels(1, 1), folder / "dot.png");
    // A quarter of one pixel rounds to no margin, so the canvas stays one pixel wide.
    EXPECT_EQ(BeautifyRenderer::render(folder / "dot.png", kConfig, std::nullopt, true, {}).width, 1);

    saveImage(patternPixels(40, 30), folder / "a.png");
    // Declared before the beautifier, so it is destroyed after it.
    ThreadPool pool(2);
    ImageBeautifier beautifier(pool);
    std::stop_source stop;
    // Stopping before the call makes the outcome certain; there is no race with the export.
    stop.request_stop();
    const auto outcome = test::boundedOutcome<ProcessedArtifact>([&](Completion<ProcessedArtifact> done) {
        beautifier.exportFullResolution(folder / "a.png", kConfig, folder / "out", stop.get_token(), std::move(done));
    });
    ASSERT_FALSE(succeeded(outcome));
    EXPECT_TRUE(std::get<1>(outcome).isCancellation());
    EXPECT_FALSE(std::filesystem::exists(folder / "out"));
    const auto preview = test::boundedOutcome<std::vector<std::uint8_t>>([&](Completion<std::vector<std::uint8_t>> done) {
        beautifier.renderPreview(folder / "a.png", kConfig, 32, {}, std::move(done));
    });
    ASSERT_TRUE(succeeded(preview));
    // A margin of 10 makes the canvas 60 x 50, so the width is the long side and gets the limit of
    // 32.
    EXPECT_EQ(std::max(decodeBytes(std::get<0>(preview), folder / "p.png").width, 1), 32);
}

// The permits are shared with queued calls: destroying the engine with exports waiting loses no completion.
TEST(ImageBeautifier, DestroyedWithExportsQueuedStillCompletesEachOnce) {
    TempFolder folder;
    // Holds the tasks until runAll, so the exports are still waiting when the beautifier is
    // destroyed. The executor and the counters live outside the block because the callbacks run
    // after it.
    ManualExecutor pool;
    std::vector<int> completions(5);
    {
        ImageBeautifier beautifier(pool);
        for (std::size_t i = 0; i < completions.size(); ++i) {
            // The missing file makes each export fail, so no picture is needed. The index is
            // captured by value, since the loop variable is gone by the time the callback runs.
            beautifier.exportFullResolution(folder / "missing.png", kConfig, folder / "out", {},
                                            [&, i](Outcome<ProcessedArtifact> outcome) {
                                                EXPECT_FALSE(succeeded(outcome));
                                                ++completions[i];
                                            });
        }
    }
    pool.runAll();
    // Counting shows a lost completion as 0 and a doubled one as 2.
    EXPECT_EQ(completions, std::vector<int>(5, 1));
}

} // namespace
} // namespace quillory
