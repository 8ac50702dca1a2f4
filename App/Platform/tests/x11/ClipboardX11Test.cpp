// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard as other X11 programs see it: xclip asks for the targets and for each form, while this
// process answers as the clipboard's owner with pictures the picture engine made beforehand. Skips without
// DISPLAY or xclip.
#include "ClipboardMimeData.h"
#include "Engines.h"
#include "FileClipboard.h"
#include "FileURI.h"
#include "MainThreadExecutor.h"
#include "X11Session.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quillory {
namespace {

using test::TestFolder;

std::optional<QByteArray> paste(const char* target) {
    return test::runServingEvents("xclip", {"-selection", "clipboard", "-o", "-t", target});
}

TEST(ClipboardX11, ACopiedImageIsOfferedAsFilesAtOnceAndAsPicturesOnceMade) {
    std::string skipReason;
    if (!test::startX11Application({"xclip"}, skipReason)) {
        GTEST_SKIP() << skipReason;
    }
    TestFolder folder;
    const auto png = test::writePicture(folder / "Result.png", 30, 20);
    MainThreadExecutor main(qApp);
    int held = 0;
    SystemFileClipboard clipboard(Engines::makeDefaultPictures({}), main,
                                  [&](const std::vector<std::filesystem::path>&) {
                                      ++held;
                                      return std::shared_ptr<void>(nullptr, [&](void*) { --held; });
                                  });
    clipboard.copyOutputs({png});

    const auto early = paste("TARGETS");
    ASSERT_TRUE(early.has_value());
    EXPECT_TRUE(early->contains("text/uri-list")) << early->toStdString();
    EXPECT_EQ(paste("x-special/gnome-copied-files"), "copy\n" + fileURIOf(png));

    ASSERT_TRUE(test::waitUntil([] {
        const auto* mime = dynamic_cast<const ClipboardMimeData*>(QGuiApplication::clipboard()->mimeData());
        return mime != nullptr && mime->offersPictures();
    }));
    const auto targets = paste("TARGETS");
    ASSERT_TRUE(targets.has_value());
    for (const char* type : {"image/png", "image/tiff", "text/uri-list", "x-special/gnome-copied-files"}) {
        EXPECT_TRUE(targets->contains(type)) << type << " missing from " << targets->toStdString();
    }
    const QByteArray original = QByteArray::fromStdString(test::readFile(png));
    std::filesystem::remove(png); // the pictures were made beforehand: a paste needs the file no more
    EXPECT_EQ(paste("image/png"), original) << "a PNG file's own bytes";
    const auto tiff = paste("image/tiff");
    ASSERT_TRUE(tiff.has_value());
    EXPECT_EQ(test::pictureSize(*tiff), std::make_pair(30, 20));

    EXPECT_EQ(held, 1);

    // Another program takes the clipboard: the copy is no longer offered, and its files are let go.
    QProcess other;
    other.start("xclip", {"-selection", "clipboard", "-i", "-loops", "1"});
    ASSERT_TRUE(other.waitForStarted(10'000));
    other.write("other program's text");
    other.closeWriteChannel();
    EXPECT_TRUE(test::waitUntil([&] { return held == 0; })) << "the hold outlived the copy";
    EXPECT_EQ(paste("UTF8_STRING"), "other program's text"); // serves its one paste and ends
    other.waitForFinished(10'000);

    clipboard.copyText("recognised text");
    EXPECT_EQ(paste("UTF8_STRING"), "recognised text");
}

} // namespace
} // namespace quillory
