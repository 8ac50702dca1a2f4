// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlatformTestSupport.h"
#include "ThumbnailDecoder.h"
#include "ThumbnailLoader.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

namespace quillory {
namespace {

using test::TestFolder;

std::filesystem::path writeOrientedJPEG(const std::filesystem::path& path, int width, int height,
                                        int orientation) {
    ensureVipsStarted();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3, 128);
    VipsImageHandle image(
        vips_image_new_from_memory(pixels.data(), pixels.size(), width, height, 3, VIPS_FORMAT_UCHAR));
    image->Type = VIPS_INTERPRETATION_sRGB;
    vips_image_set_int(image.get(), VIPS_META_ORIENTATION, orientation);
    EXPECT_EQ(vips_jpegsave(image.get(), path.c_str(), nullptr), 0) << vips_error_buffer();
    return path;
}

TEST(ThumbnailDecoder, EachKindGivesAPictureOfBoundedSize) {
    TestFolder folder;
    struct Case {
        std::filesystem::path file;
        int edge;
        QSize size;
    };
    std::vector<Case> cases = {
        {test::writePicture(folder / "wide.png", 300, 200), 100, {100, 67}},
        {test::writePicture(folder / "small.png", 30, 20), 100, {30, 20}}, // never enlarged
        {writeOrientedJPEG(folder / "turned.jpg", 30, 20, 6), 100, {20, 30}},
        {test::writePicture(folder / "photo.heic", 64, 48), 32, {32, 24}},
        {test::writePicture(folder / "photo.webp", 64, 48), 32, {32, 24}},
        {test::writePicture(folder / "photo.tif", 64, 48), 64, {64, 48}},
        {folder.write("page.pdf", test::simplePDF(200, 100)), 100, {100, 50}},
    };
    const auto gif = folder / "moving.gif";
    const auto video = folder / "clip.mp4";
    const bool haveFFmpeg =
        test::runProgram("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=40x30:rate=5",
                                    "-frames:v", "3", QString::fromStdString(gif.string())}) &&
        test::runProgram("ffmpeg",
                         {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=10", "-frames:v", "5",
                          "-pix_fmt", "yuv420p", QString::fromStdString(video.string())});
    if (haveFFmpeg) {
        cases.push_back({gif, 100, {40, 30}});
        cases.push_back({video, 48, {48, 32}});
    } else {
        ADD_FAILURE() << "ffmpeg could not make the GIF and video fixtures";
    }
    for (const auto& c : cases) {
        const auto picture = decodeThumbnail(c.file, c.edge);
        ASSERT_TRUE(picture.has_value()) << c.file;
        EXPECT_EQ(picture->size(), c.size) << c.file;
    }
    const auto red = decodeThumbnail(folder / "wide.png", 100);
    EXPECT_EQ(QColor(red->pixel(50, 33)), QColor(220, 30, 30));
    const auto page = decodeThumbnail(folder / "page.pdf", 100);
    EXPECT_EQ(QColor(page->pixel(50, 25)), QColor(255, 0, 0));
}

TEST(ThumbnailDecoder, BrokenHugeAndForeignFilesGiveNone) {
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
        EXPECT_FALSE(decodeThumbnail(file, 128).has_value()) << file;
    }
}

class CountingDecoder {
public:
    std::optional<QImage> operator()(const std::filesystem::path& path, int edge) {
        {
            std::unique_lock lock(mutex);
            ++calls;
            released.wait(lock, [this] { return !holding; });
        }
        if (path.extension() == ".bad") {
            return std::nullopt;
        }
        QImage image(edge, edge / 2, QImage::Format_RGB32);
        image.fill(Qt::green);
        return image;
    }
    void hold() {
        std::lock_guard lock(mutex);
        holding = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            holding = false;
        }
        released.notify_all();
    }
    int count() {
        std::lock_guard lock(mutex);
        return calls;
    }

    std::mutex mutex;
    std::condition_variable released;
    bool holding = false;
    int calls = 0;
};

TEST(ThumbnailLoader, CachesByFileStateAndEdgeFailuresIncluded) {
    TestFolder folder;
    const auto file = folder.write("a.png", "first");
    const auto bad = folder.write("b.bad", "x");
    ManualExecutor main;
    auto decoder = std::make_shared<CountingDecoder>();
    ThumbnailLoader loader(main, 1,
                           [decoder](const std::filesystem::path& p, int e) { return (*decoder)(p, e); });

    const auto fetch = [&](const std::filesystem::path& path, int edge) {
        std::optional<std::optional<QImage>> result;
        ThumbnailTicket ticket =
            loader.load(path, edge, [&](const std::optional<QImage>& image) { result = image; });
        EXPECT_FALSE(result.has_value()) << "the answer never comes inline";
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, &main));
        return result.value_or(std::nullopt);
    };
    EXPECT_EQ(fetch(file, 64)->size(), QSize(64, 32));
    EXPECT_EQ(fetch(file, 64)->size(), QSize(64, 32));
    EXPECT_EQ(decoder->count(), 1);
    EXPECT_EQ(fetch(file, 128)->size(), QSize(128, 64));
    EXPECT_EQ(decoder->count(), 2);
    EXPECT_EQ(loader.cached(file, 100)->size(), QSize(128, 64));
    EXPECT_FALSE(loader.cached(file, 200).has_value());

    EXPECT_FALSE(fetch(bad, 64).has_value());
    EXPECT_FALSE(fetch(bad, 64).has_value());
    EXPECT_EQ(decoder->count(), 3);

    std::ofstream(file, std::ios::app) << " and changed";
    EXPECT_FALSE(loader.cached(file, 64).has_value());
    EXPECT_TRUE(fetch(file, 64).has_value());
    EXPECT_EQ(decoder->count(), 4);
}

TEST(ThumbnailLoader, DroppedTicketSkipsTheDecodeAndTheAnswer) {
    TestFolder folder;
    const auto first = folder.write("first.png", "1");
    const auto second = folder.write("second.png", "2");
    ManualExecutor main;
    auto decoder = std::make_shared<CountingDecoder>();
    ThumbnailLoader loader(main, 1,
                           [decoder](const std::filesystem::path& p, int e) { return (*decoder)(p, e); });

    decoder->hold();
    int answers = 0;
    ThumbnailTicket busy = loader.load(first, 32, [&](const std::optional<QImage>&) { ++answers; });
    ASSERT_TRUE(test::waitUntil([&] { return decoder->count() == 1; }));
    ThumbnailTicket dropped = loader.load(second, 32, [&](const std::optional<QImage>&) { ++answers; });
    dropped.reset();
    busy.reset(); // already decoding: it finishes, but its answer is dropped
    decoder->release();
    ThumbnailTicket last = loader.load(first, 16, [&](const std::optional<QImage>&) { ++answers; });
    ASSERT_TRUE(test::waitUntil([&] { return answers == 1; }, &main));
    EXPECT_EQ(decoder->count(), 2) << "the dropped request never decoded";
}

} // namespace
} // namespace quillory
