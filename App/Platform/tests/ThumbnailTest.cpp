// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakePictures.h"
#include "PlatformTestSupport.h"
#include "ThumbnailLoader.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quillory {
namespace {

using test::FakePictures;
using test::TestFolder;

// Checks when the thumbnail loader decodes, what it keeps and whom it answers, using a scripted
// engine that returns plain green pictures. A request starts on the files queue, passes through
// the engine's queue and is answered once the main queue has run too. All three queues move only
// when a test runs them, so a request can be dropped, or the loader destroyed, at a chosen stage.
// The engine's call count tells a cached answer from a new decode.
RasterPicture greenPicture(int width, int height) {
    RasterPicture picture{width, height,
                          std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    // Four bytes a pixel. The vector starts zeroed, so only green and full alpha need writing.
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
        picture.rgba[i + 1] = 200;
        picture.rgba[i + 3] = 255;
    }
    return picture;
}

class ThumbnailLoaderTest : public ::testing::Test {
protected:
    ThumbnailLoaderTest() {
        test::application();
        // The file's extension picks the outcome: a refusal of that file, a failure of the engine
        // itself, or a picture. The picture is as wide as the edge and half as high, so its size
        // shows which edge was asked for: 64 gives 64x32.
        pictures->makePicture = [](const std::filesystem::path& file, int edge) -> Outcome<RasterPicture> {
            if (file.extension() == ".bad") {
                return FakePictures::refused<RasterPicture>(file);
            }
            if (file.extension() == ".broken-engine") {
                return Outcome<RasterPicture>(std::in_place_index<1>,
                                              Failure::from(QuilloryError::renderPipelineFailed("engine")));
            }
            return greenPicture(edge, edge / 2);
        };
    }

    // Asks for a thumbnail and runs the queues until the answer is in.
    std::optional<QImage> fetch(const std::filesystem::path& path, int edge) {
        // The outer optional says whether an answer came, the inner one whether it holds a
        // picture.
        std::optional<std::optional<QImage>> result;
        // The ticket has to be kept during the wait, because dropping it cancels the request.
        ThumbnailTicket ticket =
            loader.load(path, edge, [&](const std::optional<QImage>& image) { result = image; });
        EXPECT_FALSE(result.has_value()) << "the answer never comes inline";
        // Work in one queue can add to another, so all three are run in every round until the
        // answer is in.
        EXPECT_TRUE(test::waitUntil([&] {
            files.runAll();
            pictures->engine.runAll();
            main.runAll();
            return result.has_value();
        }));
        // No answer looks like no picture to the caller, but the failed wait above has already
        // been reported.
        return result.value_or(std::nullopt);
    }

    TestFolder folder;
    ManualExecutor main;
    ManualExecutor files;
    std::shared_ptr<FakePictures> pictures = std::make_shared<FakePictures>();
    // Declared last, so it is destroyed before the queues and the engine it uses.
    ThumbnailLoader loader{main, files, pictures};
};

TEST_F(ThumbnailLoaderTest, CachesByFileStateAndEdgeFailuresIncluded) {
    const auto file = folder.write("a.png", "first");
    const auto bad = folder.write("b.bad", "x");
    const std::optional<QImage> picture = fetch(file, 64);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->size(), QSize(64, 32));
    EXPECT_EQ(QColor(picture->pixel(3, 3)), QColor(0, 200, 0)) << "the engine's pixels, as RGBA";
    // The same file at the same edge comes from the cache, so the count stays at one.
    EXPECT_EQ(fetch(file, 64)->size(), QSize(64, 32));
    EXPECT_EQ(pictures->pictureCalls, 1);
    EXPECT_EQ(fetch(file, 128)->size(), QSize(128, 64));
    EXPECT_EQ(pictures->pictureCalls, 2);
    // An edge of 100 is served by the 128 picture, handed back at its own size. Nothing held
    // reaches 200, so the next lookup is empty.
    EXPECT_EQ(loader.cached(file, 100)->size(), QSize(128, 64));
    EXPECT_FALSE(loader.cached(file, 200).has_value());

    EXPECT_FALSE(fetch(bad, 64).has_value());
    EXPECT_FALSE(fetch(bad, 64).has_value());
    EXPECT_EQ(pictures->pictureCalls, 3) << "a file without a picture is not asked about again";

    // Appending changes the file's length as well as its time, so the change shows even if the
    // clock has not visibly moved. The temporary stream closes at the end of this statement, which
    // puts the text on disk before the lookup.
    std::ofstream(file, std::ios::app) << " and changed";
    EXPECT_FALSE(loader.cached(file, 64).has_value());
    EXPECT_TRUE(fetch(file, 64).has_value());
    EXPECT_EQ(pictures->pictureCalls, 4);
}

// Views asking for one picture at once (a card, the shelf, a drag's pile) share one decode, which goes on
// while any of them still waits; a picture cached at a larger edge serves a smaller one without a decode.
TEST_F(ThumbnailLoaderTest, EachFileIsDecodedOncePerEdgeHoweverManyAsk) {
    const auto file = folder.write("a.png", "1");
    std::vector<QSize> answers;
    std::vector<ThumbnailTicket> tickets;
    for (int view = 0; view < 3; ++view) {
        tickets.push_back(loader.load(file, 64, [&](const std::optional<QImage>& image) {
            answers.push_back(image ? image->size() : QSize());
        }));
    }
    files.runAll();
    // Three requests have left the files queue, yet the engine was asked once.
    EXPECT_EQ(pictures->pictureCalls, 1);
    tickets[0].reset(); // one view goes: the others still wait
    ASSERT_TRUE(test::waitUntil([&] {
        files.runAll();
        pictures->engine.runAll();
        main.runAll();
        return answers.size() == 2;
    }));
    EXPECT_EQ(answers, (std::vector<QSize>{QSize(64, 32), QSize(64, 32)}));
    // The 64 picture is scaled down to 32x16 for this request, so the count below is still one.
    EXPECT_EQ(fetch(file, 32)->size(), QSize(32, 16));
    EXPECT_EQ(fetch(file, 64)->size(), QSize(64, 32));
    EXPECT_EQ(pictures->pictureCalls, 1);

    // The same name on another file (replaced, not changed in place) is another picture.
    const auto replacement = folder.write("a.png.new", "2");
    // Both files hold one byte, so their length cannot tell them apart.
    std::filesystem::rename(replacement, file);
    EXPECT_TRUE(fetch(file, 64).has_value());
    EXPECT_EQ(pictures->pictureCalls, 2);
}

TEST_F(ThumbnailLoaderTest, AnEngineFailureIsNotTakenForTheFilesAnswer) {
    const auto file = folder.write("a.broken-engine", "x");
    EXPECT_FALSE(fetch(file, 64).has_value());
    EXPECT_FALSE(fetch(file, 64).has_value());
    // Unlike the refused file in the caching test, which was asked about once, this one reaches
    // the engine on both fetches.
    EXPECT_EQ(pictures->pictureCalls, 2) << "asked again: the engine's failure says nothing about the file";
    EXPECT_FALSE(fetch(folder / "missing.png", 64).has_value());
    EXPECT_EQ(pictures->pictureCalls, 2) << "a missing file is not sent to the engine";
}

TEST_F(ThumbnailLoaderTest, DroppedTicketStopsTheRequestAndItsAnswer) {
    const auto first = folder.write("first.png", "1");
    const auto second = folder.write("second.png", "2");
    int answers = 0;
    ThumbnailTicket waiting = loader.load(first, 32, [&](const std::optional<QImage>&) { ++answers; });
    ThumbnailTicket notYetAsked = loader.load(second, 32, [&](const std::optional<QImage>&) { ++answers; });
    // Running a single task puts the two requests at different stages before both are dropped.
    files.runOne(); // the first reaches the engine, the second not yet
    ASSERT_EQ(pictures->pictureCalls, 1);
    waiting.reset();
    notYetAsked.reset();
    files.runAll();
    EXPECT_EQ(pictures->pictureCalls, 1) << "a request dropped before it reached the engine never does";
    // A new request for the same file shows that dropping the earlier ones did not block it. An
    // extra answer in the same round would take the count to two and the wait would fail.
    ThumbnailTicket last = loader.load(first, 16, [&](const std::optional<QImage>&) { ++answers; });
    ASSERT_TRUE(test::waitUntil([&] {
        files.runAll();
        pictures->engine.runAll();
        main.runAll();
        return answers == 1;
    }));
    // The later picture has an edge of 16, too small to serve 32, so a hit here could only come
    // from the dropped request.
    EXPECT_FALSE(loader.cached(first, 32).has_value()) << "the stopped call was not cached";
}

TEST_F(ThumbnailLoaderTest, NoAnswerAfterTheLoaderIsGone) {
    const auto file = folder.write("a.png", "1");
    auto shortLived = std::make_unique<ThumbnailLoader>(main, files, pictures);
    int answers = 0;
    ThumbnailTicket ticket = shortLived->load(file, 32, [&](const std::optional<QImage>&) { ++answers; });
    // Brings the request to the engine first, so the loader goes while a decode is pending.
    files.runAll();
    shortLived.reset();
    // The engine now finishes for a loader that no longer exists, and every queue is run to give a
    // late answer its chance. The ticket is still held, so it is the loader's end, not a dropped
    // ticket, that must silence it.
    pictures->engine.runAll();
    files.runAll();
    main.runAll();
    EXPECT_EQ(answers, 0);
}

} // namespace
} // namespace quillory
