// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClipboardMimeData.h"
#include "FakePictures.h"
#include "FileClipboard.h"
#include "FileURI.h"
#include "PlatformTestSupport.h"

#include <QClipboard>
#include <QUrl>

#include <gtest/gtest.h>

namespace quillory {
namespace {

using test::FakePictures;
using test::TestFolder;

// Runs the file clipboard against Qt's own clipboard, with a fake picture engine and executors
// that work only when told to. A copy puts files on the clipboard at once; finishPictures() then
// lets the engine work and its answer arrive, and the test looks at the clipboard again. This lets
// a test slip another copy in between request and answer. The fixture records the pictures made
// and counts the holds on files, and clipboardFiles() gives null when the clipboard has some other
// kind of data.
const ClipboardMimeData* clipboardFiles() {
    return dynamic_cast<const ClipboardMimeData*>(QGuiApplication::clipboard()->mimeData());
}

std::vector<std::uint8_t> bytes(const char* text) {
    return {text, text + std::strlen(text)};
}

TEST(FileClipboard, RecordingFakeKeepsEveryCopy) {
    RecordingFileClipboard clipboard;
    clipboard.copyOutputs({"/tmp/a.png", "/tmp/b.png"});
    clipboard.copyText("recognised text");
    ASSERT_EQ(clipboard.copies().size(), 2u);
    EXPECT_EQ(clipboard.copies()[0].outputs,
              (std::vector<std::filesystem::path>{"/tmp/a.png", "/tmp/b.png"}));
    EXPECT_EQ(clipboard.copies()[1].text, "recognised text");
    // A text copy carries no outputs, which tells it apart from a copy of files.
    EXPECT_TRUE(clipboard.copies()[1].outputs.empty());
}

class SystemClipboardTest : public ::testing::Test {
protected:
    SystemClipboardTest() {
        // Comes first because the clipboard can't be used without a QGuiApplication.
        test::application();
        // Notes the request and fills in just the forms asked for, so a test can see both what was
        // wanted and what came of it. It runs when the engine is run, not when the copy is made.
        pictures->makeTransfer = [this](const std::filesystem::path& file, PictureTransferForms forms) {
            asked.push_back({file, forms});
            PictureTransferData data;
            if (forms.png) {
                data.png = bytes("png of the file");
            }
            if (forms.tiff) {
                data.tiff = bytes("tiff of the file");
            }
            return Outcome<PictureTransferData>(data);
        };
    }

    ~SystemClipboardTest() override {
        QGuiApplication::clipboard()->clear(); // gives back holds that count into this fixture
    }

    // Lets the engine answer and the answer reach the GUI thread.
    void finishPictures() {
        // The engine goes first: its answers are what the main executor has to deliver, so in the
        // other order they would still be waiting when the test looks.
        pictures->engine.runAll();
        main.runAll();
    }

    // Counts the holds a copy takes and gives back.
    FileHolder countingHolder() {
        // The holds capture the fixture, so they must be released before it is destroyed.
        return [this](const std::vector<std::filesystem::path>& files) {
            ++heldNow;
            heldFiles = files;
            // A shared_ptr made from null and a deleter still calls the deleter when its last
            // owner goes. The count therefore falls once per hold, however many objects share it.
            return std::shared_ptr<void>(nullptr, [this](void*) { --heldNow; });
        };
    }

    TestFolder folder;
    ManualExecutor main;
    std::shared_ptr<FakePictures> pictures = std::make_shared<FakePictures>();
    std::vector<std::pair<std::filesystem::path, PictureTransferForms>> asked;
    int heldNow = 0;
    std::vector<std::filesystem::path> heldFiles;
};

TEST_F(SystemClipboardTest, ASingleImageIsOfferedAsFilesAtOnceAndAsPicturesOnceTheEngineMadeThem) {
    const auto png = folder.write("Result.png", "x");
    // The upper-case extension checks that an image is recognised whatever the case of its name.
    const auto jpeg = folder.write("photo.JPG", "x");
    SystemFileClipboard clipboard(pictures, main);

    clipboard.copyOutputs({png});
    const ClipboardMimeData* mime = clipboardFiles();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->formats(), (QStringList{"text/uri-list", "x-special/gnome-copied-files"}))
        << "until the pictures are made, a paste gets the file";
    EXPECT_TRUE(mime->data("image/png").isEmpty());
    EXPECT_EQ(mime->data("x-special/gnome-copied-files"), "copy\n" + fileURIOf(png));
    // A URI list ends its line with CR and LF, while the copied-files form has a plain line feed
    // after "copy" and nothing after the last URI.
    EXPECT_EQ(mime->data("text/uri-list"), fileURIOf(png) + "\r\n");
    ASSERT_EQ(asked.size(), 0u) << "the engine works on its own thread, not inside the copy";
    // transferCalls counts requests and asked counts work carried out: one request has been made
    // by now, and none has been served.
    ASSERT_EQ(pictures->transferCalls, 1);

    finishPictures();
    // Fetched anew, because new data on the clipboard deletes the old object and the earlier
    // pointer may no longer be valid.
    mime = clipboardFiles();
    ASSERT_NE(mime, nullptr);
    // The comparison covers the order as well: the picture forms stand ahead of the file forms.
    EXPECT_EQ(mime->formats(),
              (QStringList{"image/png", "image/tiff", "text/uri-list", "x-special/gnome-copied-files"}));
    EXPECT_EQ(mime->data("image/png"), "png of the file");
    EXPECT_EQ(mime->data("image/tiff"), "tiff of the file");
    EXPECT_EQ(mime->data("x-special/gnome-copied-files"), "copy\n" + fileURIOf(png));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, png);
    EXPECT_TRUE(asked[0].second.png && asked[0].second.tiff);

    // Another image type: TIFF only, no PNG is made for it.
    clipboard.copyOutputs({jpeg});
    finishPictures();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_FALSE(asked[1].second.png);
    EXPECT_EQ(clipboardFiles()->formats(),
              (QStringList{"image/tiff", "text/uri-list", "x-special/gnome-copied-files"}));
}

TEST_F(SystemClipboardTest, SeveralOutputsOrOtherKindsGoAsFilesOnly) {
    const auto a = folder.write("a.png", "a");
    const auto b = folder.write("b.png", "b");
    const auto pdf = folder.write("c.pdf", "c");
    SystemFileClipboard clipboard(pictures, main);
    // The first list has images but more than one file; the second has one file that is no image.
    // Either reason alone must be enough to leave pictures out.
    for (const auto& outputs :
         {std::vector<std::filesystem::path>{a, b, pdf}, std::vector<std::filesystem::path>{pdf}}) {
        clipboard.copyOutputs(outputs);
        finishPictures();
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        EXPECT_EQ(mime->formats(), (QStringList{"text/uri-list", "x-special/gnome-copied-files"}));
        // A line feed goes before each URI and none after the last, so three files give four
        // lines.
        QByteArray expected = "copy";
        for (const auto& path : outputs) {
            expected += "\n" + fileURIOf(path);
        }
        EXPECT_EQ(mime->data("x-special/gnome-copied-files"), expected);
        EXPECT_EQ(mime->urls().size(), static_cast<qsizetype>(outputs.size()));
    }
    // No pictures were even asked for, as opposed to being made and then left out.
    EXPECT_EQ(pictures->transferCalls, 0);
}

TEST_F(SystemClipboardTest, PicturesThatArriveAfterSomethingElseWasCopiedAreDropped) {
    const auto first = folder.write("first.png", "1");
    const auto second = folder.write("second.png", "2");
    SystemFileClipboard clipboard(pictures, main, countingHolder());

    clipboard.copyOutputs({first});
    // The picture request of the copy above is still waiting in the engine when the text takes its
    // place.
    clipboard.copyText("Invoice 2024-05");
    finishPictures();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Invoice 2024-05");
    // Checks that the late pictures did not bring the replaced copy's files back either.
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasUrls());
    EXPECT_TRUE(asked.empty()) << "the replaced copy's pictures were stopped before they were made";

    clipboard.copyOutputs({first});
    clipboard.copyOutputs({second});
    // Neither copy's pictures have been made at this point; those of the first must not displace
    // the second copy.
    finishPictures();
    ASSERT_NE(clipboardFiles(), nullptr);
    EXPECT_EQ(clipboardFiles()->outputs(), std::vector<std::filesystem::path>{second});
    EXPECT_TRUE(clipboardFiles()->offersPictures());
    EXPECT_EQ(heldNow, 1) << "only the copy on the clipboard holds its files";
}

TEST_F(SystemClipboardTest, TheCopiedFilesAreHeldWhileTheClipboardOffersThemAndAPasteNeedsNoFile) {
    const auto png = folder.write("Result.png", "x");
    SystemFileClipboard clipboard(pictures, main, countingHolder());
    clipboard.copyOutputs({png});
    // The hold begins with the copy itself, before any picture exists.
    EXPECT_EQ(heldNow, 1);
    EXPECT_EQ(heldFiles, std::vector<std::filesystem::path>{png});
    finishPictures();
    EXPECT_EQ(heldNow, 1) << "the copy with pictures holds the same files";

    // The card is removed and its file deleted: the picture was made beforehand, a paste still gets it.
    std::filesystem::remove(png);
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("image/png"), "png of the file");

    clipboard.copyText("something else");
    EXPECT_EQ(heldNow, 0) << "released once the clipboard no longer offers the copy";
}

} // namespace
} // namespace quillory
