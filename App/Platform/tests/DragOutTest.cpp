// SPDX-License-Identifier: GPL-3.0-or-later
#include "DragOutMimeData.h"
#include "DragPixmap.h"
#include "FakePictures.h"
#include "FileURI.h"
#include "PlatformTestSupport.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace quillory {
namespace {

using test::FakePictures;
using test::TestFolder;

TEST(DragOut, OneURLPerOutputAndPNGOnlyForASingleImage) {
    TestFolder folder;
    const auto a = test::writePicture(folder / "a.png", 8, 8);
    const auto b = test::writePicture(folder / "b b.jpg", 8, 8);
    const auto pdf = folder.write("doc.pdf", test::simplePDF(100, 100));
    auto pictures = std::make_shared<FakePictures>();
    ManualExecutor main;
    struct Case {
        std::vector<std::filesystem::path> outputs;
        QStringList formats;
    };
    // The PNG is offered for a lone picture, a JPEG as well as a PNG, but not for a lone PDF. A
    // drag without outputs offers no format at all, not even an empty uri-list.
    const std::vector<Case> cases = {
        {{a, b, pdf}, {"text/uri-list"}},
        {{pdf}, {"text/uri-list"}},
        {{a}, {"text/uri-list", "image/png"}},
        {{b}, {"text/uri-list", "image/png"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        DragOutMimeData mime(c.outputs, pictures, main);
        EXPECT_EQ(mime.formats(), c.formats);
    }
    // Of the five cases only {a} and {b} hold a single picture, which makes two calls. The count
    // is taken before the next drag is built.
    EXPECT_EQ(pictures->transferCalls, 2) << "a PNG is asked for only for a single image";
    DragOutMimeData three({a, b, pdf}, pictures, main);
    // Each URI ends with CRLF, the last one included.
    EXPECT_EQ(three.data("text/uri-list"),
              fileURIOf(a) + "\r\n" + fileURIOf(b) + "\r\n" + fileURIOf(pdf) + "\r\n");
    const QList<QUrl> uris = three.urls();
    ASSERT_EQ(uris.size(), 3);
    // The space in "b b.jpg" has to survive being escaped for the list and decoded again by
    // urls().
    EXPECT_EQ(uris[1].toLocalFile().toStdString(), b.string());
}

TEST(DragOut, ThePNGIsMadeWhenTheDragStartsAndAReceiverThatAsksEarlierGetsTheFile) {
    const std::filesystem::path photo = "/tmp/photo.jpeg";
    auto pictures = std::make_shared<FakePictures>();
    std::vector<PictureTransferForms> asked;
    // This runs when the engine's queue does the work, not when the transfer is requested, so the
    // size of asked tells work done from work merely queued.
    pictures->makeTransfer = [&](const std::filesystem::path&, PictureTransferForms forms) {
        asked.push_back(forms);
        return Outcome<PictureTransferData>(PictureTransferData{{'p', 'n', 'g'}, {}});
    };
    ManualExecutor main;
    DragOutMimeData drag({photo}, pictures, main);
    EXPECT_EQ(pictures->transferCalls, 1) << "asked when the drag starts";
    EXPECT_TRUE(drag.data("image/png").isEmpty()) << "not made yet: nothing, and nothing made on this thread";
    EXPECT_FALSE(drag.urls().isEmpty());
    // The order matters: the engine's queue makes the PNG, and only then is there something for
    // the main queue to hand to the drag.
    pictures->engine.runAll();
    main.runAll();
    EXPECT_TRUE(drag.pngReady());
    EXPECT_EQ(drag.data("image/png"), "png");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].png);
    EXPECT_FALSE(asked[0].tiff);

    // A drag that ends before the engine answers stops the work, and the late answer harms nothing.
    auto ended = std::make_unique<DragOutMimeData>(std::vector<std::filesystem::path>{photo}, pictures, main);
    // The request is still queued at this point, as neither queue has run since the drag was
    // built. Destroying the drag has to cancel it, so asked keeps the single entry of the first
    // drag.
    ended.reset();
    pictures->engine.runAll();
    main.runAll();
    EXPECT_EQ(asked.size(), 1u) << "stopped before it was made";
}

TEST(DragPixmap, FramesAndAspectFit) {
    // The longer side is scaled to 64, by 64/200 = 0.32, which makes 200 x 100 into 64 x 32. The
    // 32 left over are halved, so the picture starts at y = 16.
    EXPECT_EQ(aspectFitRect(QSizeF(200, 100), 64), QRectF(0, 16, 64, 32));
    EXPECT_EQ(aspectFitRect(QSizeF(100, 200), 64), QRectF(16, 0, 32, 64));
    EXPECT_EQ(aspectFitRect(QSizeF(50, 0.5), 64), QRectF(0, 0, 64, 64)); // height below 1: aspect 1
    // Each frame lies 6 further right and down than the one before, up to 24; index 5 stays at 24
    // with index 4.
    const std::vector<double> offsets = {0, 6, 12, 18, 24, 24};
    for (int index = 0; index < 6; ++index) {
        EXPECT_EQ(dragFrame(index), QRectF(offsets[index], offsets[index], 64, 64)) << index;
    }
}

TEST(DragPixmap, PileShowsPicturesAtHandAndIconsOtherwise) {
    test::application();
    TestFolder folder;
    const auto wide = folder / "wide.png";
    const auto pdf = folder / "doc.pdf";
    QImage red(200, 100, QImage::Format_RGB32);
    red.fill(Qt::red);
    // Only the wide picture is at hand; for the PDF the lookup finds nothing, which makes the pile
    // fall back to an icon.
    const DragPictureLookup lookup = [&](const std::filesystem::path& path) -> std::optional<QImage> {
        return path == wide ? std::optional<QImage>(red) : std::nullopt;
    };

    const DragPixmap single = composeDragPixmap({wide}, lookup, 1);
    EXPECT_EQ(single.pixmap.size(), QSize(64, 64));
    EXPECT_EQ(single.hotSpot, QPoint(32, 32));
    // The 200 x 100 picture fills rows 16 to 47 of the 64, so the pixel at row 32 lies inside it
    // and the one at row 4 in the clear band above.
    const QImage picture = single.pixmap.toImage();
    EXPECT_EQ(QColor(picture.pixel(32, 32)), QColor(Qt::red));
    EXPECT_EQ(qAlpha(picture.pixel(32, 4)), 0) << "aspect-fit leaves the band above the picture clear";

    // The last frame begins at 24 and is 64 wide, so the pile measures 88, and at a device pixel
    // ratio of 2 that is 176 pixels.
    const DragPixmap pile = composeDragPixmap({pdf, wide, pdf, pdf, pdf, pdf}, lookup, 2);
    EXPECT_EQ(pile.pixmap.size(), QSize(176, 176));
    EXPECT_EQ(pile.pixmap.deviceIndependentSize(), QSizeF(88, 88));
    const QImage icons = pile.pixmap.toImage();
    // Pixel 64 at a ratio of 2 is point 32, the middle of the first file's frame.
    EXPECT_GT(qAlpha(icons.pixel(64, 64)), 0) << "the first file's icon is drawn";
    const DragPixmap five = composeDragPixmap({pdf, wide, pdf, pdf, pdf}, lookup, 2);
    EXPECT_EQ(five.pixmap.toImage(), icons) << "the sixth file lies under the fifth, at the same offset";
}

} // namespace
} // namespace quillory
