// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreviewWindow.h"
#include "PictureProvider.h"
#include "PlatformTestSupport.h"
#include "PreviewPresenter.h"

#include <QCoreApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace quillory {
namespace {

using test::TestFolder;

// Drives the preview through its presenter with key presses and resizes, then checks the window's
// index, place, flags, drawn size and decode count. The fixture makes a picture, a text file and
// another picture, and a test hands that list to PreviewPresenter, which gets its pictures from a
// ThumbnailLoader. Decoding runs on the pool, while work for the main side queues on a manual
// executor until a test passes it to waitUntil. A test can therefore look at the window before its
// picture has come, and must wait before expecting one.
class PreviewWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before a window or screen is touched, so this comes
        // first.
        test::application();
        // Indices 0 and 2 are pictures and index 1 is text, so one step to the right from the
        // first file reaches a file without a picture.
        files = {test::writePicture(folder / "one.png", 40, 30), folder.write("two.txt", "words"),
                 test::writePicture(folder / "three.jpg", 30, 40)};
    }

    TestFolder folder;
    std::vector<std::filesystem::path> files;
    ManualExecutor main;
    // The real picture engine on a pool of the test's own, which ends (and waits for the decodes still
    // running when a test ends) before the test's folder goes.
    ThreadPool pool{2};
    // Built from main and pool, so it is declared after them. Members are destroyed in reverse
    // order: the loader goes first, then the pool, and the folder last.
    ThumbnailLoader loader{main, pool, std::make_shared<PictureProvider>(pool)};
};

TEST_F(PreviewWindowTest, ArrowsStepAndSpaceOrEscapeClose) {
    PreviewPresenter preview(loader);
    preview.show(files, 1, nullptr);
    // An assertion rather than an expectation, because the rest of the test works on the window.
    ASSERT_TRUE(preview.isVisible());
    PreviewWindow* window = preview.window();
    EXPECT_EQ(window->currentIndex(), 1);
    QTest::keyClick(window, Qt::Key_Right);
    EXPECT_EQ(window->currentIndex(), 2);
    QTest::keyClick(window, Qt::Key_Right);
    EXPECT_EQ(window->currentIndex(), 2) << "stops at the end";
    // Three presses for two steps: the index goes 2, 1, 0 and then stays at 0, so the start stops
    // the arrows just as the end does.
    QTest::keyClick(window, Qt::Key_Left);
    QTest::keyClick(window, Qt::Key_Left);
    QTest::keyClick(window, Qt::Key_Left);
    EXPECT_EQ(window->currentIndex(), 0);
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_FALSE(preview.isVisible());

    // The list has three files, so 99 becomes 2. The window pointer from the first show is used
    // again, so the presenter has to keep the same window after closing it.
    preview.show(files, 99, nullptr);
    EXPECT_EQ(window->currentIndex(), 2) << "an index past the end is clamped";
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(preview.isVisible());
}

TEST_F(PreviewWindowTest, OpensCentredOnTheGivenScreen) {
    PreviewPresenter preview(loader);
    QScreen* screen = QGuiApplication::primaryScreen();
    preview.show(files, 0, screen);
    const QRect available = screen->availableGeometry();
    // geometry() leaves out any frame a window manager adds, so this is the window's own area.
    const QRect frame = preview.window()->geometry();
    // QRect::center() rounds to whole pixels, so two centred rectangles whose sizes differ by an
    // odd number can be one pixel apart.
    EXPECT_LE(std::abs(frame.center().x() - available.center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - available.center().y()), 1);
    EXPECT_TRUE(available.contains(frame));
}

TEST_F(PreviewWindowTest, SmallPicturesGrowToFitWithinReasonAndTheWindowStaysOnTop) {
    struct Case {
        QSize pixels;
        // Device pixels per logical pixel; the drawn size is in logical units.
        qreal ratio;
        QSizeF drawn;
    };
    // Off the origin on purpose: its centre is (328, 228), so a rectangle centred without the
    // area's offset would fail.
    const QRectF area(28, 28, 600, 400);
    // Each drawn size is the logical size times the smaller of four and the scale that fits the
    // area. 80x60 at ratio 2 is 40x30 logical, which gives 160x120; 2000x1000 is limited by
    // 600/2000 = 0.3, which gives 600x300.
    const Case cases[] = {
        {{40, 30}, 1, {160, 120}},     // a small picture: four times its size, no more
        {{80, 60}, 2, {160, 120}},     // the same picture at twice the pixels
        {{150, 100}, 1, {600, 400}},   // grows until the area's width or height stops it
        {{2000, 1000}, 1, {600, 300}}, // a large one is fitted down
        {{0, 0}, 1, {4, 4}},           // an empty picture counts as one pixel
    };
    for (const Case& c : cases) {
        const QRectF rect = PreviewWindow::pictureRect(c.pixels, c.ratio, area);
        // The pixel size in the message tells which row failed.
        EXPECT_EQ(rect.size(), c.drawn) << c.pixels.width() << "x" << c.pixels.height();
        EXPECT_EQ(rect.center(), area.center());
    }
    // The island stacks above managed windows: the preview bypasses the window manager too, on top.
    PreviewPresenter preview(loader);
    preview.show(files, 0, nullptr);
    const Qt::WindowFlags flags = preview.window()->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::BypassWindowManagerHint));
}

TEST_F(PreviewWindowTest, PictureArrivesForImagesAndTheIconStaysForOthers) {
    PreviewPresenter preview(loader);
    preview.show(files, 0, nullptr);
    PreviewWindow* window = preview.window();
    // The answer cannot have been delivered yet, since nothing has run the main queue since
    // show().
    EXPECT_FALSE(window->showsPicture());
    ASSERT_TRUE(test::waitUntil([&] { return window->showsPicture(); }, &main));
    const QImage shot = window->grab().toImage();
    // The colour can be compared exactly because the first file is a PNG, which is lossless; a
    // JPEG could come back slightly off.
    EXPECT_EQ(QColor(shot.pixel(shot.width() / 2, shot.height() / 2 - 22)), QColor(220, 30, 30));

    QTest::keyClick(window, Qt::Key_Right);
    EXPECT_FALSE(window->showsPicture());
    // The condition is never true, so this simply runs the main queue for 300 ms, giving an
    // unwanted picture time to turn up. The timeout is expected and its result ignored.
    test::waitUntil([] { return false; }, &main, std::chrono::milliseconds(300));
    EXPECT_FALSE(window->showsPicture()) << "a text file keeps its icon";
}

// A preview window resized pixel by pixel (a user dragging its edge) decodes its picture again only when it
// outgrows the one it has, never at every step.
TEST_F(PreviewWindowTest, ResizingDoesNotDecodeAtEveryStep) {
    // Passes every request on to the real provider and counts only those for a picture.
    struct Counting final : PictureProviding {
        explicit Counting(std::shared_ptr<PictureProviding> real) : real(std::move(real)) {}
        void picture(const std::filesystem::path& file, int maxEdge, std::stop_token stop,
                     Completion<RasterPicture> done) override {
            ++calls;
            real->picture(file, maxEdge, std::move(stop), std::move(done));
        }
        void transferData(const std::filesystem::path& file, PictureTransferForms forms, std::stop_token stop,
                          Completion<PictureTransferData> done) override {
            real->transferData(file, forms, std::move(stop), std::move(done));
        }
        void saveDroppedPicture(DroppedPicture picture, const std::filesystem::path& outputDirectory,
                                const std::string& stem, std::stop_token stop,
                                Completion<std::filesystem::path> done) override {
            real->saveDroppedPicture(std::move(picture), outputDirectory, stem, std::move(stop),
                                     std::move(done));
        }
        std::shared_ptr<PictureProviding> real;
        // Atomic because the loader may ask from a pool thread while the test reads the count.
        std::atomic<int> calls{0};
    };
    const auto counting = std::make_shared<Counting>(std::make_shared<PictureProvider>(pool));
    ThumbnailLoader countingLoader{main, pool, counting};
    // Declared after the loader it uses, so it is destroyed before it.
    PreviewPresenter preview(countingLoader);
    preview.show(files, 0, nullptr);
    PreviewWindow* window = preview.window();
    ASSERT_TRUE(test::waitUntil([&] { return window->showsPicture(); }, &main));
    // Taken once the first picture is shown, so the decode for opening the window is not counted
    // below.
    const int first = counting->calls;
    const QSize start = window->size();
    for (int step = 1; step <= 40; ++step) {
        window->resize(start + QSize(step, step));
        // Handling events after each resize makes the window see every size, not just the last
        // one.
        QCoreApplication::processEvents();
    }
    // Goes back from 40 above the starting size to 40 below it; shrinking should never need a new
    // decode.
    for (int step = 40; step >= -40; --step) {
        window->resize(start + QSize(step, step));
        QCoreApplication::processEvents();
    }
    // Gives decodes started by the resizing time to finish and be counted.
    test::waitUntil([] { return false; }, &main, std::chrono::milliseconds(200));
    EXPECT_TRUE(window->showsPicture());
    // One more decode is allowed, for growing past the picture already held.
    EXPECT_LE(counting->calls - first, 1) << "80 pixels of resizing";
}

TEST_F(PreviewWindowTest, ToggleClosesAnOpenPreviewAndOpensNothingForAnEmptyList) {
    PreviewPresenter preview(loader);
    // Counts how often the presenter calls for the list, which it should do only when about to
    // open.
    int asked = 0;
    preview.toggle(
        [&] {
            ++asked;
            return std::vector<std::filesystem::path>{};
        },
        nullptr);
    EXPECT_FALSE(preview.isVisible());
    preview.toggle(
        [&] {
            ++asked;
            return files;
        },
        nullptr);
    EXPECT_TRUE(preview.isVisible());
    EXPECT_EQ(preview.window()->currentIndex(), 0);
    preview.toggle(
        [&] {
            ++asked;
            return files;
        },
        nullptr);
    EXPECT_FALSE(preview.isVisible());
    EXPECT_EQ(asked, 2) << "closing does not ask for the list";

    // The presenter without a window follows the same open and close order and remembers the files
    // it was given.
    NullPreviewPresenter null;
    null.toggle([&] { return files; }, nullptr);
    EXPECT_TRUE(null.isVisible());
    EXPECT_EQ(null.shown(), files);
    null.toggle([&] { return files; }, nullptr);
    EXPECT_FALSE(null.isVisible());
}

} // namespace
} // namespace quillory
