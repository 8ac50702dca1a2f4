// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/SnapshotTransition.h"
#include "Toolkit/Animator.h"
#include "Toolkit/IslandMetrics.h"

#include <QCoreApplication>
#include <QPainter>

#include <gtest/gtest.h>

namespace quillory::island {
namespace {

// Tests a transition that animates a picture of a widget in place of the widget itself. The
// fixture shows a solid red block on a white parent, so one grabbed pixel tells whether the
// picture, the live widget or bare background is at a point. Time moves only when a test advances
// the manual clock, which makes mid-animation poses exact. The tests cover appearing,
// disappearing, replacing a running transition, and reduced motion.
class Block final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
};

class SnapshotTransitionTest : public ::testing::Test {
protected:
    SnapshotTransitionTest() {
        parent.resize(200, 200);
        parent.setAutoFillBackground(true);
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, Qt::white);
        parent.setPalette(palette);
        target = new Block(&parent);
        target->setGeometry(50, 50, 100, 100);
        parent.show();
    }
    // Reduce motion is a static setting, so it is put back even when a test stops early; otherwise
    // later tests would finish their animations at once.
    void TearDown() override { MotionSettings::setReduceMotion(false); }

    QImage frame() { return parent.grab().toImage(); }
    // Deferred deletes normally wait for an event loop, which these tests do not run, so they are
    // delivered by hand.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    ManualAnimationClock clock;
    ScopedAnimationClock installed{clock};
    // Declared after the clock and its installer, so the widgets are destroyed while the clock
    // still exists.
    QWidget parent;
    Block* target = nullptr;
};

TEST_F(SnapshotTransitionTest, AppearScalesAboutTheAnchorAndFadesInThenShowsTheLiveWidget) {
    bool done = false;
    SnapshotTransition::appear(target, SnapshotPose::faded(0.5, 0), QPointF(0.5, 0), Timing::linear(1),
                               [&] { done = true; });
    EXPECT_TRUE(target->isHidden());
    clock.advance(0.5); // scale 0.75 about the top centre: x 62.5...137.5, y 50...125; opacity 0.5
    const QImage mid = frame();
    const QColor inside = QColor::fromRgb(mid.pixel(100, 60));
    EXPECT_EQ(inside.red(), 255);
    EXPECT_NEAR(inside.green(), 128, 3);               // half-faded red over white
    EXPECT_EQ(mid.pixel(55, 60), qRgb(255, 255, 255)); // outside the scaled picture
    // The live block reaches down to y 150 but the picture ends at 125, so white here also proves
    // that the live widget is not painted.
    EXPECT_EQ(mid.pixel(100, 140), qRgb(255, 255, 255));
    EXPECT_FALSE(done);

    clock.advance(0.5);
    EXPECT_TRUE(done);
    EXPECT_TRUE(target->isVisible());
    EXPECT_EQ(SnapshotTransition::running(target), nullptr);
    flushDeletes();
    EXPECT_TRUE(parent.findChildren<SnapshotTransition*>().isEmpty());
    // This point was white halfway through; red now shows the block back at full size.
    EXPECT_EQ(frame().pixel(55, 60), qRgb(255, 0, 0));
}

TEST_F(SnapshotTransitionTest, DisappearLeavesTheWidgetHiddenWithItsPlaceKeptMeanwhile) {
    const QSizePolicy before = target->sizePolicy();
    bool done = false;
    SnapshotTransition::disappear(target, SnapshotPose::faded(root::kHiddenHubScale), QPointF(0.5, 0.5),
                                  motion::kHide, [&] { done = true; });
    EXPECT_TRUE(target->isHidden());
    EXPECT_TRUE(target->sizePolicy().retainSizeWhenHidden());
    clock.advance(0.08);
    EXPECT_FALSE(done);
    clock.advance(0.08);
    EXPECT_TRUE(done);
    EXPECT_TRUE(target->isHidden());
    // Retaining the size is only for the length of the animation, so the caller's own policy must
    // come back.
    EXPECT_EQ(target->sizePolicy(), before);
    EXPECT_EQ(frame().pixel(100, 100), qRgb(255, 255, 255));
}

TEST_F(SnapshotTransitionTest, InterruptedTransitionContinuesFromThePoseOnScreen) {
    bool firstDone = false;
    SnapshotTransition::appear(target, SnapshotPose::faded(0.5, 0), QPointF(0.5, 0.5), Timing::linear(1),
                               [&] { firstDone = true; });
    clock.advance(0.5);
    SnapshotTransition* leaving = SnapshotTransition::disappear(target, SnapshotPose::faded(0.5, 0),
                                                                QPointF(0.5, 0.5), Timing::linear(1));
    ASSERT_NE(leaving, nullptr);
    EXPECT_FALSE(firstDone); // the replaced transition does not report
    // Halfway from 0.5 to 1 is 0.75, and opacity halfway from 0 to 1 is 0.5. The clock has not
    // moved since the replacement, so this is the new transition's starting pose.
    EXPECT_NEAR(leaving->currentPose().scale, 0.75, 1e-9);
    EXPECT_NEAR(leaving->currentPose().opacity, 0.5, 1e-9);
    clock.advance(1);
    EXPECT_TRUE(target->isHidden());
}

TEST_F(SnapshotTransitionTest, ReduceMotionEndsAtOnce) {
    MotionSettings::setReduceMotion(true);
    target->hide();
    target->show();
    bool done = false;
    SnapshotTransition::appear(target, SnapshotPose::faded(root::kHiddenHubScale), QPointF(0.5, 0),
                               motion::kShow, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(target->isVisible());
    // No animation may be left on the clock, since completion was already reported inside the
    // call.
    EXPECT_FALSE(clock.isActive());
}

} // namespace
} // namespace quillory::island
