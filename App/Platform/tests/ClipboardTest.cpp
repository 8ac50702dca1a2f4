// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClipboardMimeData.h"
#include "FileClipboard.h"
#include "FileURI.h"
#include "ImageData.h"
#include "PlatformTestSupport.h"

#include <QUrl>

#include <QClipboard>

#include <gtest/gtest.h>

namespace quillory {
namespace {

using test::TestFolder;

const ClipboardMimeData* clipboardFiles() {
    return dynamic_cast<const ClipboardMimeData*>(QGuiApplication::clipboard()->mimeData());
}

TEST(FileClipboard, RecordingFakeKeepsEveryCopy) {
    RecordingFileClipboard clipboard;
    clipboard.copyOutputs({"/tmp/a.png", "/tmp/b.png"});
    clipboard.copyText("recognised text");
    ASSERT_EQ(clipboard.copies().size(), 2u);
    EXPECT_EQ(clipboard.copies()[0].outputs,
              (std::vector<std::filesystem::path>{"/tmp/a.png", "/tmp/b.png"}));
    EXPECT_EQ(clipboard.copies()[1].text, "recognised text");
    EXPECT_TRUE(clipboard.copies()[1].outputs.empty());
}

TEST(FileClipboard, SingleImageGoesAsFilesAndPictureDataMadeOnlyWhenPasted) {
    test::application();
    TestFolder folder;
    const auto png = test::writePicture(folder / "Result.png", 30, 20);
    const auto jpeg = test::writePicture(folder / "photo.jpg", 30, 20);
    SystemFileClipboard clipboard;

    clipboard.copyOutputs({png});
    const ClipboardMimeData* mime = clipboardFiles();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->formats(),
              (QStringList{"image/png", "image/tiff", "text/uri-list", "x-special/gnome-copied-files"}));
    EXPECT_EQ(mime->imageProductionCount(), 0) << "copying encodes nothing";
    EXPECT_EQ(mime->data("image/png"), QByteArray::fromStdString(test::readFile(png)));
    EXPECT_EQ(test::pictureSize(mime->data("image/tiff")), std::make_pair(30, 20));
    EXPECT_EQ(mime->data("x-special/gnome-copied-files"), "copy\n" + fileURIOf(png));
    EXPECT_EQ(mime->data("text/uri-list"), fileURIOf(png) + "\r\n");
    EXPECT_EQ(mime->imageProductionCount(), 2);

    clipboard.copyOutputs({jpeg});
    mime = clipboardFiles();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->formats(), (QStringList{"image/tiff", "text/uri-list", "x-special/gnome-copied-files"}));
    EXPECT_EQ(test::pictureSize(mime->data("image/tiff")), std::make_pair(30, 20));
}

TEST(FileClipboard, PNGNamedFileThatIsNotPNGIsReencoded) {
    test::application();
    TestFolder folder;
    const auto jpeg = test::writePicture(folder / "photo.jpg", 12, 10);
    const auto disguised = folder.write("fake.png", test::readFile(jpeg));
    SystemFileClipboard clipboard;
    clipboard.copyOutputs({disguised});
    const QByteArray png = QGuiApplication::clipboard()->mimeData()->data("image/png");
    EXPECT_TRUE(ImageData::hasPNGSignature(png));
    EXPECT_EQ(test::pictureSize(png), std::make_pair(12, 10));
}

TEST(FileClipboard, SeveralOutputsOrOtherKindsGoAsFilesOnly) {
    test::application();
    TestFolder folder;
    const auto a = test::writePicture(folder / "a.png", 4, 4);
    const auto b = test::writePicture(folder / "b.png", 4, 4);
    const auto pdf = folder.write("c.pdf", test::simplePDF(50, 50));
    SystemFileClipboard clipboard;
    for (const auto& outputs :
         {std::vector<std::filesystem::path>{a, b, pdf}, std::vector<std::filesystem::path>{pdf}}) {
        clipboard.copyOutputs(outputs);
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        EXPECT_EQ(mime->formats(), (QStringList{"text/uri-list", "x-special/gnome-copied-files"}));
        QByteArray expected = "copy";
        for (const auto& path : outputs) {
            expected += "\n" + fileURIOf(path);
        }
        EXPECT_EQ(mime->data("x-special/gnome-copied-files"), expected);
        EXPECT_EQ(mime->urls().size(), static_cast<qsizetype>(outputs.size()));
    }
}

TEST(FileClipboard, TextReplacesFiles) {
    test::application();
    SystemFileClipboard clipboard;
    clipboard.copyOutputs({"/tmp/a.png"});
    clipboard.copyText("Invoice 2024-05");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Invoice 2024-05");
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasUrls());
}

} // namespace
} // namespace quillory
