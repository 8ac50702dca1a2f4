// SPDX-License-Identifier: GPL-3.0-or-later
// Real XDND drags under an X server: a separate drag-source program (quillory-test-drag-source) offers a
// direct-save promise or raw picture data, and xdotool moves the pointer from its window to a window of the
// test in small steps with the button held, as a user would. Skips without DISPLAY or xdotool.
#pragma once

#include "MainThreadExecutor.h"
#include "X11Session.h"

#include <QProcess>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace quillory::test {

inline constexpr QRect kSourceGeometry(100, 100, 200, 200);
inline constexpr QRect kTargetGeometry(700, 200, 400, 300);

class XdndFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string skipReason;
        if (!startX11Application({"xdotool"}, skipReason)) {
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

    // Starts the drag source with `arguments` and waits until its window is on screen.
    void startSource(const QStringList& arguments) {
        source.setProcessChannelMode(QProcess::SeparateChannels);
        source.start(QStringLiteral(QUILLORY_TEST_DRAG_SOURCE),
                     QStringList{"--area", QStringLiteral("%1,%2,%3,%4")
                                                   .arg(kSourceGeometry.x())
                                                   .arg(kSourceGeometry.y())
                                                   .arg(kSourceGeometry.width())
                                                   .arg(kSourceGeometry.height())} +
                         arguments);
        ASSERT_TRUE(source.waitForStarted(10'000));
        ASSERT_TRUE(waitUntil([&] { return output().contains("ready"); }, nullptr, std::chrono::seconds(30)))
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
        ASSERT_TRUE(waitUntil([&] { return step.state() == QProcess::NotRunning; }, nullptr,
                              std::chrono::seconds(30)));
        settle();
    }

    // Lets queued X events on both sides be handled before the next pointer step.
    static void settle() {
        waitUntil([] { return false; }, nullptr, std::chrono::milliseconds(150));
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
        // Qt's source drops only what the target under the pointer has said yes to; on a loaded machine that
        // answer can come after the last step, and a release before it cancels the drag. (A target that says
        // no is waited for in vain, and then released on all the same.)
        waitUntil(
            [&] {
                const QByteArray out = output();
                const qsizetype at = out.lastIndexOf("accepted ");
                return at >= 0 && !out.mid(at).startsWith("accepted 0");
            },
            nullptr, std::chrono::seconds(20));
        xdotool({"mouseup", "1"});
    }

    static void showTarget(QWidget& target) {
        target.setGeometry(kTargetGeometry);
        target.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&target, 10'000));
    }

    TestFolder folder;
    ThreadPool pool{2};
    std::unique_ptr<MainThreadExecutor> mainExecutor;
    QProcess source;
    QByteArray sourceOutput;
};

} // namespace quillory::test
