// SPDX-License-Identifier: GPL-3.0-or-later
#include "DragOutMimeData.h"
#include "DragPixmap.h"
#include "FileURI.h"
#include "ImageData.h"
#include "PlatformTestSupport.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace quillory {
namespace {

using test::TestFolder;

QByteArray bytesOf(const std::filesystem::path& path) {
    return QByteArray::fromStdString(test::readFile(path));
}

TEST(DragOut, OneURLPerOutputAndPNGOnlyForASingleImage) {
    TestFolder folder;
    const auto a = test::writePicture(folder / "a.png", 8, 8);
    const auto b = test::writePicture(folder / "b b.jpg", 8, 8);
    const auto pdf = folder.write("doc.pdf", test::simplePDF(100, 100));
    struct Case {
        std::vector<std::filesystem::path> outputs;
        QStringList formats;
    };
    const std::vector<Case> cases = {
        {{a, b, pdf}, {"text/uri-list"}},
        {{pdf}, {"text/uri-list"}},
        {{a}, {"text/uri-list", "image/png"}},
        {{b}, {"text/uri-list", "image/png"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        DragOutMimeData mime(c.outputs);
        EXPECT_EQ(mime.formats(), c.formats);
        EXPECT_EQ(mime.pngProductionCount(), 0);
    }
    DragOutMimeData three({a, b, pdf});
    EXPECT_EQ(three.data("text/uri-list"),
              fileURIOf(a) + "\r\n" + fileURIOf(b) + "\r\n" + fileURIOf(pdf) + "\r\n");
    const QList<QUrl> urls = three.urls();
    ASSERT_EQ(urls.size(), 3);
    EXPECT_EQ(urls[1].toLocalFile().toStdString(), b.string());
}

TEST(DragOut, PNGIsMadeOnRequestFromTheFileOrByReencoding) {
    TestFolder folder;
    const auto png = test::writePicture(folder / "Shot.PNG", 30, 20);
    const auto jpeg = test::writePicture(folder / "photo.jpeg", 30, 20);
    const auto disguised = folder.write("disguised.png", test::readFile(jpeg)); // a JPEG under a .png name
    const auto garbage = folder.write("broken.jpg", "definitely not a picture");

    DragOutMimeData pngDrag({png});
    EXPECT_EQ(pngDrag.pngProductionCount(), 0);
    EXPECT_EQ(pngDrag.data("image/png"), bytesOf(png)); // its own bytes, unchanged
    EXPECT_EQ(pngDrag.data("image/png"), bytesOf(png));
    EXPECT_EQ(pngDrag.pngProductionCount(), 1); // made once, then kept

    for (const auto& path : {jpeg, disguised}) {
        DragOutMimeData drag({path});
        const QByteArray data = drag.data("image/png");
        EXPECT_TRUE(ImageData::hasPNGSignature(data)) << path;
        EXPECT_EQ(test::pictureSize(data), std::make_pair(30, 20)) << path;
    }
    DragOutMimeData broken({garbage});
    EXPECT_TRUE(broken.formats().contains("image/png"));
    EXPECT_TRUE(broken.data("image/png").isEmpty());
}

TEST(DragOut, ReencodingStopsAtThePixelCap) {
    TestFolder folder;
    const auto jpeg = test::writePicture(folder / "wide.jpg", 200, 100);
    const auto bomb = folder.write("bomb.jpg", test::declaredHugePNG(20'000, 20'000));
    EXPECT_FALSE(ImageData::pngDataForFile(jpeg, 20'000).isEmpty());
    EXPECT_TRUE(ImageData::pngDataForFile(jpeg, 19'999).isEmpty());
    EXPECT_TRUE(ImageData::tiffDataForFile(jpeg, 19'999).isEmpty());
    EXPECT_TRUE(ImageData::pngDataForFile(bomb).isEmpty());
}

TEST(DragOut, PNGSignatureNeedsTheHeaderChunk) {
    EXPECT_TRUE(ImageData::hasPNGSignature(QByteArray::fromStdString(test::declaredHugePNG(1, 1))));
    EXPECT_FALSE(ImageData::hasPNGSignature(QByteArray("\x89PNG\r\n\x1a\n", 8)));
    EXPECT_FALSE(ImageData::hasPNGSignature("GIF89a......................"));
}

TEST(DragPixmap, FramesAndAspectFit) {
    EXPECT_EQ(aspectFitRect(QSizeF(200, 100), 64), QRectF(0, 16, 64, 32));
    EXPECT_EQ(aspectFitRect(QSizeF(100, 200), 64), QRectF(16, 0, 32, 64));
    EXPECT_EQ(aspectFitRect(QSizeF(50, 0.5), 64), QRectF(0, 0, 64, 64)); // height below 1: aspect 1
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
    const DragPictureLookup lookup = [&](const std::filesystem::path& path) -> std::optional<QImage> {
        return path == wide ? std::optional<QImage>(red) : std::nullopt;
    };

    const DragPixmap single = composeDragPixmap({wide}, lookup, 1);
    EXPECT_EQ(single.pixmap.size(), QSize(64, 64));
    EXPECT_EQ(single.hotSpot, QPoint(32, 32));
    const QImage picture = single.pixmap.toImage();
    EXPECT_EQ(QColor(picture.pixel(32, 32)), QColor(Qt::red));
    EXPECT_EQ(qAlpha(picture.pixel(32, 4)), 0) << "aspect-fit leaves the band above the picture clear";

    const DragPixmap pile = composeDragPixmap({pdf, wide, pdf, pdf, pdf, pdf}, lookup, 2);
    EXPECT_EQ(pile.pixmap.size(), QSize(176, 176));
    EXPECT_EQ(pile.pixmap.deviceIndependentSize(), QSizeF(88, 88));
    const QImage icons = pile.pixmap.toImage();
    EXPECT_GT(qAlpha(icons.pixel(64, 64)), 0) << "the first file's icon is drawn";
    const DragPixmap five = composeDragPixmap({pdf, wide, pdf, pdf, pdf}, lookup, 2);
    EXPECT_EQ(five.pixmap.toImage(), icons) << "the sixth file lies under the fifth, at the same offset";
}

} // namespace
} // namespace quillory
