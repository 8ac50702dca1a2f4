// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard as other X11 programs see it: xclip asks for the targets and for each form, while this
// process answers as the clipboard's owner. Skips without DISPLAY or xclip.
#include "ClipboardMimeData.h"
#include "FileClipboard.h"
#include "FileURI.h"
#include "X11Session.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quillory {
namespace {

using test::TestFolder;

std::optional<QByteArray> paste(const char* target) {
    return test::runServingEvents("xclip", {"-selection", "clipboard", "-o", "-t", target});
}

TEST(ClipboardX11, CopiedImageIsOfferedAsFilesAndPictureMadeOnlyWhenPasted) {
    std::string skipReason;
    if (!test::startX11Application({"xclip"}, skipReason)) {
        GTEST_SKIP() << skipReason;
    }
    TestFolder folder;
    const auto png = test::writePicture(folder / "Result.png", 30, 20);
    SystemFileClipboard clipboard;
    clipboard.copyOutputs({png});
    const auto* mime = dynamic_cast<const ClipboardMimeData*>(QGuiApplication::clipboard()->mimeData());
    ASSERT_NE(mime, nullptr);

    const auto targets = paste("TARGETS");
    ASSERT_TRUE(targets.has_value());
    for (const char* type : {"image/png", "image/tiff", "text/uri-list", "x-special/gnome-copied-files"}) {
        EXPECT_TRUE(targets->contains(type)) << type << " missing from " << targets->toStdString();
    }
    EXPECT_EQ(mime->imageProductionCount(), 0) << "listing the forms makes no picture";

    EXPECT_EQ(paste("x-special/gnome-copied-files"), "copy\n" + fileURIOf(png));
    EXPECT_EQ(paste("image/png"), QByteArray::fromStdString(test::readFile(png)));
    EXPECT_EQ(mime->imageProductionCount(), 1);
    const auto tiff = paste("image/tiff");
    ASSERT_TRUE(tiff.has_value());
    EXPECT_EQ(test::pictureSize(*tiff), std::make_pair(30, 20));

    clipboard.copyText("recognised text");
    EXPECT_EQ(paste("UTF8_STRING"), "recognised text");
}

} // namespace
} // namespace quillory
