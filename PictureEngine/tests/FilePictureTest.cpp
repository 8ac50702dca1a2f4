// SPDX-License-Identifier: GPL-3.0-or-later
#include "FilePictureRenderer.h"
#include "PictureFixtures.h"
#include "PictureProvider.h"

#include "BoundedWait.h"
#include "QuilloryError.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

using test::TestFolder;

// Tests rendering, quarter turns and the asynchronous provider on fixtures created in a temporary
// folder. Expected sizes come from the source's proportions and the requested edge, and selected
// pixels are compared exactly to catch wrong channel order or background. Failures are checked for
// their error case and text, and a stopped provider call for its cancellation outcome.
std::array<std::uint8_t, 4> pixelAt(const RasterPicture& picture, int x, int y) {
    // Rows follow each other without padding, four bytes a pixel. In a picture 100 wide, (50, 33)
    // starts at byte (33 * 100 + 50) * 4 = 13,400.
    const std::uint8_t* p = picture.rgba.data() + (static_cast<std::size_t>(y) * picture.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(FilePictureRenderer, EachKindGivesAnUprightPictureOfBoundedSize) {
    TestFolder folder;
    struct Case {
        std::filesystem::path file;
        int edge;
        int width;
        int height;
    };
    // The longer side is brought to the edge and the other follows: 300 x 200 at 100 gives 200 *
    // 100 / 300 = 66.7, rounded to 67. Orientation 6 is a quarter turn, so the stored 30 x 20 must
    // come out as 20 x 30.
    std::vector<Case> cases = {
        {test::writePicture(folder / "wide.png", 300, 200), 100, 100, 67},
        {test::writePicture(folder / "small.png", 30, 20), 100, 30, 20}, // never enlarged
        {test::writePicture(folder / "turned.jpg", 30, 20, {128, 128, 128}, 6), 100, 20, 30},
        {test::writePicture(folder / "photo.heic", 64, 48), 32, 32, 24},
        {test::writePicture(folder / "photo.webp", 64, 48), 32, 32, 24},
        {test::writePicture(folder / "photo.tif", 64, 48), 64, 64, 48},
        {folder.write("page.pdf", test::simplePDF(200, 100)), 100, 100, 50},
        {test::writePicture(folder / "huge-edge.png", 40, 30), 1'000'000, 40, 30}, // edge clamped, no error
    };
    const auto gif = folder / "moving.gif";
    const auto video = folder / "clip.mp4";
    const auto upright = folder / "upright.mp4";
    // The order of the commands matters: the last one reads `clip.mp4`, which the second one
    // makes. The `&&` chain stops at the first failure.
    const bool haveFFmpeg =
        test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=40x30:rate=5", "-frames:v", "3", gif.string()}) &&
        test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=10", "-frames:v", "5", "-pix_fmt",
                      "yuv420p", video.string()}) &&
        // A phone video: stored landscape, shown turned a quarter by its display matrix (which this ffmpeg
        // writes from the rotate tag only when copying the stream).
        test::ffmpeg({"-i", video.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", upright.string()});
    ASSERT_TRUE(haveFFmpeg) << "ffmpeg could not make the GIF and video fixtures";
    // The GIF already fits and keeps its 40 x 30. The clip is halved from 96 x 64 to 48 x 32, and
    // its turned copy must have these sides swapped.
    cases.push_back({gif, 100, 40, 30});
    cases.push_back({video, 48, 48, 32});
    cases.push_back({upright, 48, 32, 48});
    for (const auto& c : cases) {
        const RasterPicture picture = FilePictureRenderer::render(c.file, c.edge, {});
        EXPECT_EQ(std::make_pair(picture.width, picture.height), std::make_pair(c.width, c.height)) << c.file;
        EXPECT_EQ(picture.rgba.size(), static_cast<std::size_t>(picture.width) * picture.height * 4)
            << c.file;
    }
    // The source is one colour and PNG is lossless, so shrinking must leave the exact fixture
    // colour at the centre.
    const RasterPicture red = FilePictureRenderer::render(folder / "wide.png", 100, {});
    EXPECT_EQ(pixelAt(red, 50, 33), (std::array<std::uint8_t, 4>{220, 30, 30, 255}));
    // Exchanged red and blue channels would show here as 0, 0, 255. The corner pixel checks that
    // the unpainted page is opaque white.
    const RasterPicture page = FilePictureRenderer::render(folder / "page.pdf", 100, {});
    EXPECT_EQ(pixelAt(page, 50, 25), (std::array<std::uint8_t, 4>{255, 0, 0, 255})) << "red, in RGBA order";
    EXPECT_EQ(pixelAt(page, 1, 1), (std::array<std::uint8_t, 4>{255, 255, 255, 255})) << "white paper";
}

// Covers data cut short, a declared size of 400 million pixels, an empty file, text, broken
// containers, a missing path and a folder. They must all end in the same error, since callers
// react to that one case.
TEST(FilePictureRenderer, BrokenHugeAndForeignFilesFailAsUndecodable) {
    TestFolder folder;
    const std::string jpeg = test::readFile(test::writePicture(folder / "whole.jpg", 400, 400));
    const std::vector<std::filesystem::path> files = {
        folder.write("truncated.jpg", jpeg.substr(0, jpeg.size() / 2)),
        folder.write("bomb.png", test::declaredHugePNG(20'000, 20'000)),
        folder.write("empty.png", ""),
        folder.write("notes.txt", "plain text"),
        folder.write("broken.pdf", "%PDF-1.4 nothing else"),
        folder.write("broken.mp4", std::string(4096, '\x01')),
        folder / "missing.png",
        folder.path(),
    };
    for (const auto& file : files) {
        try {
            (void)FilePictureRenderer::render(file, 128, {});
            // Reached when `render` returns normally, so a picture made from one of these files
            // counts as a failure.
            ADD_FAILURE() << file << " gave a picture";
        } catch (const QuilloryError& error) {
            EXPECT_EQ(error.errorCase(), QuilloryError::Case::imageDecodingFailed) << file;
            // The error carries the bare file name, not the whole path.
            EXPECT_EQ(error.text(), file.filename().string());
        }
    }
}

TEST(FilePictureRenderer, QuarterTurnsMoveEveryCorner) {
    // 3 x 2, each pixel's red value its index: 0 1 2 / 3 4 5.
    RasterPicture picture{3, 2, std::vector<std::uint8_t>(24, 255)};
    // Green, blue and alpha stay 255, so the red values alone show where each pixel went.
    for (int i = 0; i < 6; ++i) {
        picture.rgba[static_cast<std::size_t>(i) * 4] = static_cast<std::uint8_t>(i);
    }
    const auto reds = [](const RasterPicture& p) {
        std::vector<int> values;
        for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
            values.push_back(p.rgba[i]);
        }
        return std::make_tuple(p.width, p.height, values);
    };
    // Clockwise, the left column read from the bottom becomes the top row: 3 0, then 4 1, then 5
    // 2. `rotated` takes its picture by value, so each of these calls starts from the unturned
    // original.
    EXPECT_EQ(reds(FilePictureRenderer::rotated(picture, 90)),
              std::make_tuple(2, 3, std::vector<int>{3, 0, 4, 1, 5, 2}));
    EXPECT_EQ(reds(FilePictureRenderer::rotated(picture, 180)),
              std::make_tuple(3, 2, std::vector<int>{5, 4, 3, 2, 1, 0}));
    // Here the right column becomes the top row, read downwards: 2 5, then 1 4, then 0 3.
    EXPECT_EQ(reds(FilePictureRenderer::rotated(picture, 270)),
              std::make_tuple(2, 3, std::vector<int>{2, 5, 1, 4, 0, 3}));
    EXPECT_EQ(reds(FilePictureRenderer::rotated(picture, 45)), reds(picture));
}

TEST(PictureProvider, PicturesComeBackOnAPoolThreadAndAStoppedCallNeverDecodes) {
    TestFolder folder;
    const auto png = test::writePicture(folder / "a.png", 20, 10);
    // Declared before the provider, which keeps a reference to it, so the pool is destroyed after
    // the provider.
    ThreadPool pool(2);
    PictureProvider provider(pool);
    const auto picture = test::boundedOutcome<RasterPicture>(
        [&](Completion<RasterPicture> done) { provider.picture(png, 8, {}, std::move(done)); });
    // An assertion, not an expectation: `std::get` on the next line would throw if the outcome
    // held a failure. The 20 x 10 source at edge 8 must be 8 wide.
    ASSERT_TRUE(succeeded(picture));
    EXPECT_EQ(std::get<RasterPicture>(picture).width, 8);

    std::stop_source stopped;
    // The stop is requested before the call, so the outcome does not depend on how fast the pool
    // works.
    stopped.request_stop();
    const auto cancelled = test::boundedOutcome<RasterPicture>([&](Completion<RasterPicture> done) {
        provider.picture(png, 8, stopped.get_token(), std::move(done));
    });
    ASSERT_FALSE(succeeded(cancelled));
    EXPECT_TRUE(std::get<Failure>(cancelled).isCancellation());
}

} // namespace
} // namespace quillory
