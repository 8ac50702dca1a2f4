// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/Animator.h"
#include "Toolkit/IslandMetrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quillory::island {
namespace {

// Checks animated values against a clock that moves only when a test calls advance(), so each
// expectation belongs to an exact moment. The fixture installs that clock for values created
// without one of their own, and a test starts a value with animateTo(), steps the clock and reads
// the value, its callbacks and whether the clock is still active. The reduce-motion setting is
// static and shared by all tests, so it is reset before and after each one. The easing curves and
// the display clock are tested without the fixture.
class AnimatorTest : public ::testing::Test {
protected:
    void SetUp() override { MotionSettings::setReduceMotion(false); }
    void TearDown() override { MotionSettings::setReduceMotion(false); }

    ManualAnimationClock clock;
    // Declared after the clock so that it is destroyed first: the installation ends while the
    // clock still exists.
    ScopedAnimationClock installed{clock};
};

TEST(EasingTest, CurvesMatchTheirTimingFunctions) {
    struct Case {
        Easing easing;
        double at25, at50, at75;
    };
    // Reference values sampled independently from the cubic Bézier definitions.
    const Case cases[] = {
        {Easing::linear, 0.25, 0.5, 0.75},
        {Easing::easeIn, 0.0935, 0.3154, 0.6219},
        {Easing::easeOut, 0.3781, 0.6846, 0.9065},
        {Easing::easeInOut, 0.1292, 0.5, 0.8708},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.easing));
        EXPECT_DOUBLE_EQ(easedFraction(c.easing, 0), 0);
        // The table holds four decimals, so the tolerance has to cover their rounding; the end
        // points above and below are compared as doubles because a curve must start and end
        // without any residue.
        EXPECT_NEAR(easedFraction(c.easing, 0.25), c.at25, 2e-4);
        EXPECT_NEAR(easedFraction(c.easing, 0.5), c.at50, 2e-4);
        EXPECT_NEAR(easedFraction(c.easing, 0.75), c.at75, 2e-4);
        EXPECT_DOUBLE_EQ(easedFraction(c.easing, 1), 1);
        EXPECT_DOUBLE_EQ(easedFraction(c.easing, 1.5), 1); // clamped
    }
}

TEST_F(AnimatorTest, CurveReachesItsTargetAtItsDurationAndFinishesOnce) {
    Animated<double> value(10.0);
    int changes = 0;
    int finishes = 0;
    value.setOnChange([&](double) { ++changes; });
    value.setOnFinished([&] { ++finishes; });
    value.animateTo(20.0, Timing::easeOut(0.2));
    EXPECT_TRUE(clock.isActive());

    clock.advance(0.1);
    // 0.1 s of 0.2 s is the fraction 0.5, where easeOut stands at 0.6846, so the value is 10 +
    // 6.846 = 16.846.
    EXPECT_NEAR(value.value(), 10 + 10 * 0.6846, 1e-3);
    clock.advance(0.1);
    EXPECT_DOUBLE_EQ(value.value(), 20.0);
    EXPECT_FALSE(value.isAnimating());
    EXPECT_FALSE(clock.isActive()); // nothing left to drive: the clock goes idle
    clock.advance(1);
    EXPECT_EQ(finishes, 1);
    // One change for each of the two advances that moved the value. Neither the start of the
    // animation nor the idle second after its end counts as a change.
    EXPECT_EQ(changes, 2);
}

TEST_F(AnimatorTest, DelayHoldsTheStartValue) {
    Animated<double> value(0.0);
    value.animateTo(1.0, Timing::linear(1).delayed(0.5));
    clock.advance(0.4);
    EXPECT_DOUBLE_EQ(value.value(), 0.0);
    // The clock now stands at 0.4 + 0.6 = 1.0 s; less the delay of 0.5 s, that is halfway through
    // the one-second curve.
    clock.advance(0.6); // 0.5 s into the curve
    EXPECT_NEAR(value.value(), 0.5, 1e-9);
}

// The island's springs: the overshoot and the time of the peak follow from the damping fraction and the
// response alone (a unit step: peak 1 + exp(-ζπ/√(1-ζ²)) at π/ω_d), and each settles well within a second.
TEST_F(AnimatorTest, SpringsOvershootAndSettleAsTheirParametersSay) {
    // Each pair is the response in seconds, then the damping fraction. For {0.3, 0.8} the root is
    // 0.6, so the damped frequency is 2π / 0.3 · 0.6 ≈ 12.57, the peak comes at π / 12.57 = 0.25 s
    // and its height is 1 + exp(-4.19) ≈ 1.015.
    const Spring springs[] = {{0.28, 0.72}, {0.3, 0.8}, {0.25, 0.7}, {0.22, 0.7}};
    for (const Spring& spring : springs) {
        SCOPED_TRACE(testing::Message() << spring.response << "/" << spring.dampingFraction);
        const double zeta = spring.dampingFraction;
        const double damped = 2 * std::numbers::pi / spring.response * std::sqrt(1 - zeta * zeta);
        const double expectedPeak = 1 + std::exp(-zeta * std::numbers::pi / std::sqrt(1 - zeta * zeta));
        const double expectedPeakTime = std::numbers::pi / damped;

        Animated<double> value(0.0);
        bool finished = false;
        value.setOnFinished([&] { finished = true; });
        value.animateTo(1.0, Timing{spring});
        double peak = 0;
        double peakTime = 0;
        double elapsed = 0;
        // The latest of the four peaks comes at 0.25 s, so 0.6 s is enough to pass them all. Steps
        // of half a millisecond keep the sampled peak time within the 1 ms tolerance below.
        while (elapsed < 0.6) {
            clock.advance(0.0005);
            elapsed += 0.0005;
            if (value.value() > peak) {
                peak = value.value();
                peakTime = elapsed;
            }
        }
        EXPECT_NEAR(peak, expectedPeak, 1e-4);
        EXPECT_NEAR(peakTime, expectedPeakTime, 1e-3);
        // Brings the total to one second, by which the spring must have landed on the target
        // itself and released the clock.
        clock.advance(0.4);
        EXPECT_TRUE(finished);
        EXPECT_DOUBLE_EQ(value.value(), 1.0);
        EXPECT_FALSE(clock.isActive());
    }
}

TEST_F(AnimatorTest, CriticallyDampedSpringNeverOvershoots) {
    Animated<double> value(0.0);
    value.animateTo(1.0, Timing::spring(0.3, 1.0));
    // At most one second in 600 steps, ending sooner if the spring settles. Each step is checked,
    // since an overshoot between two coarse samples would go unseen.
    for (int i = 0; i < 600 && value.isAnimating(); ++i) {
        clock.advance(1.0 / 600);
        ASSERT_LE(value.value(), 1.0);
    }
}

TEST_F(AnimatorTest, RetargetedSpringKeepsPositionAndVelocity) {
    Animated<double> value(0.0);
    value.animateTo(100.0, motion::kExpand);
    clock.advance(0.05);
    const double position = value.value();
    const double speed = value.velocity()[0];
    // Guards the test itself: with hardly any speed at this point, the checks for kept velocity
    // and momentum below would prove little.
    ASSERT_GT(speed, 100.0);

    value.animateTo(-50.0, motion::kExpand); // reverse mid-flight
    EXPECT_DOUBLE_EQ(value.value(), position);
    EXPECT_NEAR(value.velocity()[0], speed, 1e-6);
    // Short enough that the pull towards -50 has not yet turned the motion round. A retarget that
    // dropped the velocity would already be moving back here.
    clock.advance(0.004);
    EXPECT_GT(value.value(), position); // still carried forward by its momentum
    clock.advance(2);
    EXPECT_DOUBLE_EQ(value.value(), -50.0);
}

TEST_F(AnimatorTest, RepeatForeverSwingsBackAndForthWithAutoreverse) {
    struct Case {
        double time;
        double reversing;
        double restarting;
    };
    // About 0.1292. In the second 1.1 s cycle the reversing value runs backwards and reads 1 -
    // 0.1292 = 0.8708 at a quarter, while the restarting one reads 0.1292; in the third cycle both
    // run forwards and agree again.
    const double quarter = easedFraction(Easing::easeInOut, 0.25);
    const Case cases[] = {
        {0.55, 0.5, 0.5},
        {1.1 + 0.275, 1 - quarter, quarter},
        {2.2 + 0.275, quarter, quarter},
        {3.3 + 0.55, 0.5, 0.5},
    };
    Animated<double> reversing(0.0);
    Animated<double> restarting(0.0);
    reversing.animateTo(1.0, scanline::kSweep);
    restarting.animateTo(1.0, Timing::easeInOut(1.1).repeatForever(false));
    double now = 0;
    for (const Case& c : cases) {
        // The case times are absolute while advance() takes a step, so the time already passed is
        // subtracted; the cases must stay in ascending order.
        clock.advance(c.time - now);
        now = c.time;
        EXPECT_NEAR(reversing.value(), c.reversing, 1e-6) << c.time;
        EXPECT_NEAR(restarting.value(), c.restarting, 1e-6) << c.time;
    }
    clock.advance(100);
    EXPECT_TRUE(reversing.isAnimating());
    // Asking again for the same target does not restart the loop.
    const double before = reversing.value();
    reversing.animateTo(1.0, scanline::kSweep);
    EXPECT_DOUBLE_EQ(reversing.value(), before);
    // A loop has no end of its own, so set() is what stops it. The clock goes idle only after both
    // values have let go of it.
    reversing.set(0);
    restarting.set(0);
    EXPECT_FALSE(clock.isActive());
}

TEST_F(AnimatorTest, ReduceMotionJumpsToTheEndState) {
    MotionSettings::setReduceMotion(true);
    Animated<QRectF> frame(QRectF(0, 0, 10, 10));
    bool finished = false;
    frame.setOnFinished([&] { finished = true; });
    frame.animateTo(QRectF(5, 5, 100, 50), motion::kPanelFrame);
    // The clock was not advanced: the jump and the finish callback both happen inside animateTo().
    EXPECT_EQ(frame.value(), QRectF(5, 5, 100, 50));
    EXPECT_TRUE(finished);
    EXPECT_FALSE(clock.isActive());

    Animated<double> phase(0.0);
    phase.animateTo(1.0, scanline::kSweep); // even a loop stops at its end state
    EXPECT_DOUBLE_EQ(phase.value(), 1.0);
    EXPECT_FALSE(phase.isAnimating());
}

TEST_F(AnimatorTest, ValueTypesInterpolateComponentwise) {
    Animated<QPointF> point(QPointF(0, 0));
    Animated<QSizeF> size(QSizeF(100, 40));
    Animated<QRectF> rect(QRectF(0, 0, 10, 10));
    Animated<QColor> color(QColor(255, 0, 0, 0));
    point.animateTo(QPointF(10, -20), Timing::linear(1));
    size.animateTo(QSizeF(200, 80), Timing::linear(1));
    rect.animateTo(QRectF(10, 20, 30, 40), Timing::linear(1));
    color.animateTo(QColor(255, 0, 0, 255), Timing::linear(1));
    // Halfway, each component is the mean of its ends: the rectangle's width goes from 10 to 30
    // and reads 20, its height from 10 to 40 and reads 25.
    clock.advance(0.5);
    EXPECT_EQ(point.value(), QPointF(5, -10));
    EXPECT_EQ(size.value(), QSizeF(150, 60));
    EXPECT_EQ(rect.value(), QRectF(5, 10, 20, 25));
    // Premultiplied: a fade-in of red stays red, it does not pass through a dark colour.
    EXPECT_NEAR(color.value().redF(), 1.0, 1e-6);
    // QColor keeps its channels as 16-bit integers, which cannot hold one half exactly, hence the
    // wider tolerance.
    EXPECT_NEAR(color.value().alphaF(), 0.5, 1e-3);
}

TEST_F(AnimatorTest, AnimationsStartOnTheClockInstalledWhenTheyStart) {
    Animated<double> value(0.0);
    {
        ManualAnimationClock other;
        ScopedAnimationClock scoped(other);
        // The value was created while the fixture's clock was installed, yet it runs on `other`:
        // the clock is looked up at the start of an animation, not at construction.
        value.animateTo(1.0, Timing::linear(1));
        EXPECT_TRUE(other.isActive());
        EXPECT_FALSE(clock.isActive());
        value.set(0); // leaves `other` before it goes away
    }
    value.animateTo(1.0, Timing::linear(1));
    EXPECT_TRUE(clock.isActive());
}

TEST(DisplayAnimationClockTest, TimerRunsOnlyWhileSomethingAnimates) {
    DisplayAnimationClock display;
    // The clock is passed in directly, so the installed one plays no part. The value is declared
    // after it and therefore destroyed before it.
    Animated<double> value(0.0, &display);
    EXPECT_FALSE(display.isTimerRunning());
    value.animateTo(1.0, Timing::linear(10));
    EXPECT_TRUE(display.isTimerRunning());
    // Setting the value ends the ten-second animation at once, so the test never has to wait for
    // real time.
    value.set(1.0);
    EXPECT_FALSE(display.isTimerRunning());
}

} // namespace
} // namespace quillory::island
