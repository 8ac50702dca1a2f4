// SPDX-License-Identifier: GPL-3.0-or-later
// Real XDND drops under an X server (XdndFixture.h): a window of this test hands the drop to the resolver
// with the X11 direct-save transport, the X11 drop data reader and the picture engine.
#include "DropAcceptance.h"
#include "DropResolver.h"
#include "Engines.h"
#include "X11DirectSaveTransport.h"
#include "X11DropDataReader.h"
#include "XdndFixture.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace quillory {
namespace {

using test::TestFolder;

// Drops real drags on a window that hands each drop to a resolver, and checks what comes back. The
// arguments given to the source program choose the case: a promised file, raw picture data, both,
// or a source that stays silent. The fixture moves the pointer, the window's callback stores the
// resolution, and the test keeps handling events until it is there, because it may come well after
// the drop handler has returned. The window keeps a reference to its resolver, so every test
// declares the resolver first.
class DropTarget final : public QWidget {
public:
    DropTarget(DropResolving& resolver, std::filesystem::path inbox)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), resolver_(resolver),
          inbox_(std::move(inbox)) {
        setAcceptDrops(true);
    }
    std::optional<DropResolution> result;
    // Counted apart from `result`, so a test can tell that the drop arrived while its resolution
    // is still pending.
    int drops = 0;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        // A drag left unaccepted here is refused on entry, so a type acceptsDrag() doesn't know
        // never gets as far as dropEvent().
        if (acceptsDrag(*event->mimeData())) {
            event->acceptProposedAction();
        }
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        ++drops;
        event->acceptProposedAction();
        // The mime data are good only during this event, while the callback may run later. It
        // writes into this widget, which must still exist then.
        resolver_.resolveURLs(*event->mimeData(), inbox_,
                              [this](DropResolution resolution) { result = resolution; });
    }

private:
    DropResolving& resolver_;
    std::filesystem::path inbox_;
};

class XdsDropTest : public test::XdndFixture {
protected:
    // For use in a test's body only: the main executor is made in SetUp(). The limits are
    // parameters so that a test can reach them quickly, with 1.5 seconds of silence or a 4 MiB
    // picture.
    std::unique_ptr<DropResolver> makeResolver(std::chrono::milliseconds limit,
                                               std::size_t pictureLimit = kMaxDroppedPictureBytes) {
        DropResolver::Settings settings;
        settings.promiseTimeLimit = limit;
        settings.pictureByteLimit = pictureLimit;
        return std::make_unique<DropResolver>(
            DropResolver::Services{std::make_unique<X11DirectSaveTransport>(),
                                   std::make_unique<X11DropDataReader>(pool),
                                   Engines::makeDefaultPictures({})},
            pool, *mainExecutor, ThreadScheduler::shared(), settings);
    }
};

TEST_F(XdsDropTest, PromisedFileIsSavedByTheSourceIntoAFreshInboxFolder) {
    const auto resolver = makeResolver(std::chrono::seconds(60));
    const auto inbox = folder / "Inbox";
    DropTarget target(*resolver, inbox);
    showTarget(target);
    // The suggested name carries a parent folder and a line break. Both must be gone from the
    // saved name, which leaves "QuarterlyReport.txt" inside the inbox.
    startSource({"--xds", "../Quarterly\nReport.txt", "--content", "promised over XDS"});
    dragFromSourceToTarget();
    ASSERT_TRUE(test::waitUntil([&] { return target.result.has_value(); })) << output().toStdString();
    ASSERT_EQ(target.result->files.size(), 1u) << output().toStdString();
    const auto file = target.result->files[0];
    EXPECT_EQ(file.filename(), "QuarterlyReport.txt");
    // Two levels up is the inbox: a promised file gets a folder of its own, as in
    // Inbox/<folder>/QuarterlyReport.txt.
    EXPECT_EQ(file.parent_path().parent_path(), inbox);
    EXPECT_EQ(test::readFile(file), "promised over XDS");
    EXPECT_EQ(target.result->failedCount, 0);
    EXPECT_TRUE(output().contains("uri file://")) << output().toStdString();
}

TEST_F(XdsDropTest, RawPNGDropIsSavedToTheInbox) {
    const auto resolver = makeResolver(std::chrono::seconds(60));
    const auto inbox = folder / "Inbox";
    DropTarget target(*resolver, inbox);
    showTarget(target);
    const auto png = test::writePicture(folder / "source.png", 48, 36);
    startSource({"--data", QString::fromStdString(png.string())});
    dragFromSourceToTarget();
    ASSERT_TRUE(test::waitUntil([&] { return target.result.has_value(); })) << output().toStdString();
    ASSERT_EQ(target.result->files.size(), 1u);
    const auto saved = target.result->files[0];
    // Unlike a promised file, raw data are saved directly in the inbox, under a made-up name since
    // the drop brings none.
    EXPECT_EQ(saved.parent_path(), inbox);
    EXPECT_TRUE(saved.filename().string().starts_with("Dropped Image "));
    EXPECT_EQ(test::pictureSize(QByteArray::fromStdString(test::readFile(saved))), std::make_pair(48, 36));
}

TEST_F(XdsDropTest, APictureOfferPastTheLimitIsRefusedAsItArrives) {
    const auto resolver = makeResolver(std::chrono::seconds(60), 4 * 1024 * 1024);
    DropTarget target(*resolver, folder / "Inbox");
    showTarget(target);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    // Offers 96 MiB in pieces of 1 MiB against a limit of 4 MiB.
    startSource({"--bytes", QString::number(96 * 1024 * 1024), "--incr", QString::number(1024 * 1024)});
    dragFromSourceToTarget();
    ASSERT_TRUE(test::waitUntil([&] { return target.result.has_value(); })) << output().toStdString();
    EXPECT_TRUE(target.result->pictureTooLarge);
    EXPECT_TRUE(target.result->files.empty());
    // The refusal must leave no trace on disk, not even an empty inbox folder.
    EXPECT_FALSE(std::filesystem::exists(folder / "Inbox"));
    EXPECT_GT(ticks, 0) << "the target's event loop kept running";
}

TEST_F(XdsDropTest, RefusedPromiseFallsBackToTheOfferedPicture) {
    const auto resolver = makeResolver(std::chrono::seconds(60));
    const auto inbox = folder / "Inbox";
    DropTarget target(*resolver, inbox);
    showTarget(target);
    const auto png = test::writePicture(folder / "source.png", 20, 10);
    // The source offers both forms but answers the direct save with "F", failure, so only the
    // picture data are left to take.
    startSource({"--xds", "picture.png", "--reply", "F", "--data", QString::fromStdString(png.string())});
    dragFromSourceToTarget();
    ASSERT_TRUE(test::waitUntil([&] { return target.result.has_value(); })) << output().toStdString();
    // The refused promise still counts as a failure, although the same drop also yields a file.
    EXPECT_EQ(target.result->failedCount, 1);
    ASSERT_EQ(target.result->files.size(), 1u);
    EXPECT_TRUE(target.result->files[0].filename().string().starts_with("Dropped Image "));
}

TEST_F(XdsDropTest, SilentSourceDoesNotHoldUpTheTarget) {
    const auto resolver = makeResolver(std::chrono::milliseconds(1'500));
    const auto inbox = folder / "Inbox";
    DropTarget target(*resolver, inbox);
    showTarget(target);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // The source hangs for 8 seconds, far beyond the resolver's limit of 1.5, so the result has to
    // come from the time limit and not from a late answer.
    startSource({"--xds", "slow.txt", "--content", "late", "--hang", "8000"});
    dragFromSourceToTarget();
    ASSERT_EQ(target.drops, 1) << output().toStdString();
    // Started only after the drop, so that ticks during the drag itself don't count.
    ticker.start(50);
    ASSERT_TRUE(test::waitUntil([&] { return target.result.has_value(); })) << output().toStdString();
    // At 50 ms a tick, 1.5 seconds have room for about 30; a loop blocked for the whole wait would
    // show hardly any.
    EXPECT_GT(ticks, 5) << "the target's event loop kept running while the source was silent";
    EXPECT_TRUE(target.result->files.empty());
    EXPECT_EQ(target.result->failedCount, 1);
}

} // namespace
} // namespace quillory
