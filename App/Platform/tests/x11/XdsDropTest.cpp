// SPDX-License-Identifier: GPL-3.0-or-later
// Real XDND drops under an X server: a separate drag-source program offers a direct-save promise or raw PNG
// data, xdotool moves the pointer from its window to a window of this test, and that window hands the drop
// to the resolver with the X11 transport. Skips without DISPLAY or xdotool.
#include "DropAcceptance.h"
#include "DropResolver.h"
#include "ImageData.h"
#include "MainThreadExecutor.h"
#include "X11DirectSaveTransport.h"
#include "X11Session.h"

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

constexpr QRect kSourceGeometry(100, 100, 200, 200);
constexpr QRect kTargetGeometry(700, 200, 400, 300);

class DropTarget final : public QWidget {
public:
    DropTarget(DropResolving& resolver, std::filesystem::path inbox)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), resolver_(resolver),
          inbox_(std::move(inbox)) {
        setAcceptDrops(true);
        setGeometry(kTargetGeometry);
    }
    std::optional<DropResolution> result;
    int drops = 0;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (acceptsDrag(*event->mimeData())) {
            event->acceptProposedAction();
        }
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        ++drops;
        event->acceptProposedAction();
        resolver_.resolveURLs(*event->mimeData(), inbox_,
                              [this](DropResolution resolution) { result = resolution; });
    }

private:
    DropResolving& resolver_;
    std::filesystem::path inbox_;
};

class XdsDropTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string skipReason;
        if (!test::startX11Application({"xdotool"}, skipReason)) {
            GTEST_SKIP() << skipReason;
        }
        mainExecutor = std::make_unique<MainThreadExecutor>(qApp);
    }

    void TearDown() override {
        if (source.state() != QProcess::NotRunning) {
            source.kill();
            source.waitForFinished(10'000);
        }
    }

    std::unique_ptr<DropResolver> makeResolver(std::chrono::milliseconds limit) {
        DropResolver::Settings settings;
        settings.promiseTimeLimit = limit;
        return std::make_unique<DropResolver>(std::make_unique<X11DirectSaveTransport>(), worker,
                                              *mainExecutor, ThreadScheduler::shared(), settings);
    }

    // Starts the drag source with `arguments` and waits until its window is on screen.
    void startSource(const QStringList& arguments) {
        source.setProcessChannelMode(QProcess::SeparateChannels);
        source.start(QStringLiteral(QUILLORY_DND_SOURCE),
                     QStringList{"--geometry", QStringLiteral("%1,%2,%3,%4")
                                                   .arg(kSourceGeometry.x())
                                                   .arg(kSourceGeometry.y())
                                                   .arg(kSourceGeometry.width())
                                                   .arg(kSourceGeometry.height())} +
                         arguments);
        ASSERT_TRUE(source.waitForStarted(10'000));
        ASSERT_TRUE(
            test::waitUntil([&] { return output().contains("ready"); }, nullptr, std::chrono::seconds(30)))
            << "the drag source never showed its window";
    }

    QByteArray output() {
        sourceOutput += source.readAllStandardOutput();
        return sourceOutput;
    }

    // One xdotool step, with the event loop running meanwhile so both ends keep talking XDND.
    void xdotool(const QStringList& arguments) {
        QProcess step;
        step.start("xdotool", arguments);
        ASSERT_TRUE(step.waitForStarted(10'000));
        ASSERT_TRUE(test::waitUntil([&] { return step.state() == QProcess::NotRunning; }, nullptr,
                                    std::chrono::seconds(30)));
        settle();
    }

    // Lets queued X events on both sides be handled before the next pointer step.
    static void settle() {
        test::waitUntil([] { return false; }, nullptr, std::chrono::milliseconds(150));
    }

    // Presses on the source window, drags onto the target window in a few steps, and releases there.
    void dragFromSourceToTarget() {
        const QPoint from = kSourceGeometry.center();
        const QPoint to = kTargetGeometry.center();
        const auto move = [&](QPoint point) {
            xdotool({"mousemove", QString::number(point.x()), QString::number(point.y())});
        };
        move(from);
        xdotool({"mousedown", "1"});
        move(from + QPoint(12, 12));
        move(from + QPoint(40, 30));
        move((from + to) / 2);
        move(to - QPoint(10, 10));
        move(to);
        move(to + QPoint(5, 5));
        xdotool({"mouseup", "1"});
    }

    void showTarget(DropTarget& target) {
        target.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&target, 10'000));
    }

    TestFolder folder;
    WorkerPool worker{2};
    std::unique_ptr<MainThreadExecutor> mainExecutor;
    QProcess source;
    QByteArray sourceOutput;
};

TEST_F(XdsDropTest, PromisedFileIsSavedByTheSourceIntoAFreshInboxFolder) {
    const auto resolver = makeResolver(std::chrono::seconds(60));
    const auto inbox = folder / "Inbox";
    DropTarget target(*resolver, inbox);
    showTarget(target);
    startSource({"--xds", "../Quarterly\nReport.txt", "--content", "promised over XDS"});
    dragFromSourceToTarget();
    ASSERT_TRUE(test::waitUntil([&] { return target.result.has_value(); })) << output().toStdString();
    ASSERT_EQ(target.result->files.size(), 1u) << output().toStdString();
    const auto file = target.result->files[0];
    EXPECT_EQ(file.filename(), "QuarterlyReport.txt");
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
    startSource({"--png", QString::fromStdString(png.string())});
    dragFromSourceToTarget();
    ASSERT_TRUE(test::waitUntil([&] { return target.result.has_value(); })) << output().toStdString();
    ASSERT_EQ(target.result->files.size(), 1u);
    const auto saved = target.result->files[0];
    EXPECT_EQ(saved.parent_path(), inbox);
    EXPECT_TRUE(saved.filename().string().starts_with("Dropped Image "));
    EXPECT_EQ(test::pictureSize(QByteArray::fromStdString(test::readFile(saved))), std::make_pair(48, 36));
}

TEST_F(XdsDropTest, RefusedPromiseFallsBackToTheOfferedPicture) {
    const auto resolver = makeResolver(std::chrono::seconds(60));
    const auto inbox = folder / "Inbox";
    DropTarget target(*resolver, inbox);
    showTarget(target);
    const auto png = test::writePicture(folder / "source.png", 20, 10);
    startSource({"--xds", "picture.png", "--reply", "F", "--png", QString::fromStdString(png.string())});
    dragFromSourceToTarget();
    ASSERT_TRUE(test::waitUntil([&] { return target.result.has_value(); })) << output().toStdString();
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
    startSource({"--xds", "slow.txt", "--content", "late", "--hang", "8000"});
    dragFromSourceToTarget();
    ASSERT_EQ(target.drops, 1) << output().toStdString();
    ticker.start(50);
    ASSERT_TRUE(test::waitUntil([&] { return target.result.has_value(); })) << output().toStdString();
    EXPECT_GT(ticks, 5) << "the target's event loop kept running while the source was silent";
    EXPECT_TRUE(target.result->files.empty());
    EXPECT_EQ(target.result->failedCount, 1);
}

} // namespace
} // namespace quillory
