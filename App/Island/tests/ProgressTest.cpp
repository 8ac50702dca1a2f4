// SPDX-License-Identifier: GPL-3.0-or-later
// Progress ring, scan line and checkerboard: geometry tables, sampled pixels and their animations on a
// manual clock.
#include "Toolkit/Animator.h"
#include "Toolkit/CheckerboardBackground.h"
#include "Toolkit/IslandMetrics.h"
#include "Toolkit/ProgressRing.h"
#include "Views/ScanlineView.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quillory::island {
namespace {

// Pure red, so that a sampled pixel can be told from the track, whose red and green are nearly
// equal.
const QColor kTint(255, 0, 0);

// The ring drawn in a 38 × 38 canvas (frame 34, centred); samples on the circle at clock angles, in degrees
// clockwise from twelve o'clock.
QColor ringPixelAt(const QImage& image, double degrees) {
    // Half the 34 point frame; 19 below is the centre of the 38 pixel canvas. At 90 degrees the
    // sample is pixel (36, 19), at 0 degrees (19, 2).
    const double radius = 17;
    const double angle = degrees * std::numbers::pi / 180;
    // The cosine is subtracted because image rows count downwards, and floor picks the pixel that
    // contains the point.
    const QPoint point(static_cast<int>(std::floor(19 + radius * std::sin(angle))),
                       static_cast<int>(std::floor(19 - radius * std::cos(angle))));
    return QColor::fromRgba(image.pixel(point));
}

// The canvas starts opaque black because the ranges in isTrack hold for the track as it looks over
// black.
QImage renderRing(double progress) {
    QImage image(38, 38, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    ProgressRing::paint(painter, QRectF(2, 2, 34, 34), progress, kTint);
    return image;
}

// Limits rather than exact colours leave room for antialiasing on the ring's edge.
bool isTint(const QColor& c) {
    return c.red() > 200 && c.green() < 60;
}
bool isTrack(const QColor& c) {
    return c.red() > 30 && c.red() < 80 && std::abs(c.red() - c.green()) < 4;
}

// Samples keep clear of the arc's ends, where tint and track meet. At 0.5 the arc ends at 180
// degrees, so 170 must be tinted and 200 must not.
TEST(ProgressRingTest, ArcStartsAtTwelveGrowsClockwiseAndNeverVanishes) {
    struct Case {
        double progress;
        std::vector<double> tintAt;
        std::vector<double> trackAt;
    };
    const Case cases[] = {
        {0, {5}, {30, 90, 180, 270, 350}},     // 4 % = 14.4°
        {0.5, {10, 90, 170}, {200, 270, 340}}, // the right half
        {1, {10, 90, 180, 270, 350}, {}},      // the whole circle over the track
        {-1, {5}, {90, 270}},                  // clamped to the minimum arc
    };
    for (const Case& c : cases) {
        const QImage image = renderRing(c.progress);
        for (const double degrees : c.tintAt) {
            EXPECT_TRUE(isTint(ringPixelAt(image, degrees))) << c.progress << " at " << degrees;
        }
        for (const double degrees : c.trackAt) {
            EXPECT_TRUE(isTrack(ringPixelAt(image, degrees))) << c.progress << " at " << degrees;
        }
    }
    // Zero is raised to the minimum arc, while a fraction above the minimum passes through
    // unchanged.
    EXPECT_DOUBLE_EQ(ProgressRing::arcFraction(0), ring::kMinimumTrim);
    EXPECT_DOUBLE_EQ(ProgressRing::arcFraction(0.5), 0.5);
}

// The glide takes 0.2 seconds: after 0.1 the shown value is the eased half of the way to 0.5, and
// after another 0.1 it is exactly 0.5. A NaN progress is stored as 0.
TEST(ProgressRingTest, ProgressGlidesWithAnEaseOut) {
    ManualAnimationClock clock;
    // Installed before the ring is made, so that its animation moves only when the test advances
    // the clock.
    ScopedAnimationClock installed(clock);
    ProgressRing ring;
    EXPECT_EQ(ring.sizeHint(), QSize(38, 38));
    ring.setProgress(0.5);
    clock.advance(0.1);
    EXPECT_NEAR(ring.displayedProgress(), 0.5 * easedFraction(Easing::easeOut, 0.5), 1e-9);
    clock.advance(0.1);
    EXPECT_DOUBLE_EQ(ring.displayedProgress(), 0.5);
    ring.setProgress(std::nan(""));
    EXPECT_DOUBLE_EQ(ring.progress(), 0);
}

// The offset is the phase times the height left over by the 18 point band: (118 - 18) * 0.5 = 50,
// and (96 - 18) * 1 = 78. A view as high as the band leaves no travel.
TEST(ScanlineTest, BandTravelsTheSpaceLessItsHeight) {
    struct Case {
        double height, phase, offset;
    };
    for (const Case c :
         {Case{18, 1, 0}, Case{118, 1, 100}, Case{118, 0.5, 50}, Case{96, 0, 0}, Case{96, 1, 78}}) {
        EXPECT_DOUBLE_EQ(ScanlineView::bandOffset(c.height, c.phase), c.offset) << c.height << "/" << c.phase;
    }
}

TEST(ScanlineTest, BandIsClearAtItsEdgesAndSixtyPercentInTheMiddle) {
    QImage image(100, 118, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image's pixels are read.
        QPainter painter(&image);
        ScanlineView::paint(painter, QRectF(0, 0, 100, 118), 0.5, kTint); // band from 50 to 68
    }
    // Rows 40 and 80 lie outside the band. Rows 50 and 67 are its outermost rows, already slightly
    // into the fade, so they may be faint rather than fully clear.
    EXPECT_EQ(qAlpha(image.pixel(50, 40)), 0);
    EXPECT_LE(qAlpha(image.pixel(50, 50)), 20);
    EXPECT_NEAR(qAlpha(image.pixel(50, 58)), 0.6 * 255, 12);
    EXPECT_LE(qAlpha(image.pixel(50, 67)), 20);
    EXPECT_EQ(qAlpha(image.pixel(50, 80)), 0);

    // At the top the band is cut by the rounded clip: the corner pixel stays clear.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        ScanlineView::paint(painter, QRectF(0, 0, 100, 118), 0, kTint);
    }
    EXPECT_GT(qAlpha(image.pixel(50, 9)), 100);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

// One sweep takes 1.1 seconds, so 0.55 is halfway, 1.1 the bottom and 2.2 the top again.
TEST(ScanlineTest, SweepsDownAndBackWhileShownAndStopsWhenHidden) {
    ManualAnimationClock clock;
    ScopedAnimationClock installed(clock);
    ScanlineView view;
    view.resize(152, 96);
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
    view.show();
    EXPECT_DOUBLE_EQ(view.phase(), 0);
    clock.advance(0.55);
    EXPECT_NEAR(view.phase(), 0.5, 1e-9);
    clock.advance(0.55);
    EXPECT_NEAR(view.phase(), 1, 1e-9);
    clock.advance(1.1);
    EXPECT_NEAR(view.phase(), 0, 1e-9);
    view.hide();
    // A hidden view must leave no animation running, or the clock would go on ticking for nothing.
    EXPECT_FALSE(clock.isActive());
    view.show(); // a new showing starts again from the top
    EXPECT_DOUBLE_EQ(view.phase(), 0);
    // A quarter of the sweep (0.275 of 1.1) shows the easing; at the halfway point a linear sweep
    // would give the same 0.5.
    clock.advance(0.275);
    EXPECT_NEAR(view.phase(), easedFraction(Easing::easeInOut, 0.25), 1e-9);
}

// Squares are 6 points wide and grey where column plus row is even. A side of 13 reaches the
// columns at 0, 6 and 12, which gives five grey squares; those at 12 are listed whole although
// only 1 point of them fits.
TEST(CheckerboardTest, InclusiveBoundsGiveThePartialLastRowAndColumn) {
    const QList<QRectF> squares = CheckerboardBackground::greySquares(QSizeF(13, 13));
    const QList<QRectF> expected = {QRectF(0, 0, 6, 6), QRectF(12, 0, 6, 6), QRectF(6, 6, 6, 6),
                                    QRectF(0, 12, 6, 6), QRectF(12, 12, 6, 6)};
    EXPECT_EQ(squares, expected);
    EXPECT_EQ(CheckerboardBackground::greySquares(QSizeF(5, 5)).size(), 1);

    // Drawn at both pixel ratios to show that squares keep their size in points: the one at x 12
    // starts at pixel 12 or 24.
    for (const int ratio : {1, 2}) {
        QImage image(QSize(13, 13) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            CheckerboardBackground::paint(painter, QRectF(0, 0, 13, 13));
        }
        const QRgb grey = qRgb(219, 219, 219); // white level 0.86
        for (const QRectF& square : expected) {
            EXPECT_EQ(image.pixel((square.topLeft() * ratio).toPoint()), grey) << ratio;
        }
        EXPECT_EQ(image.pixel(6 * ratio, 0), qRgb(255, 255, 255));
        EXPECT_EQ(image.pixel(0, 6 * ratio), qRgb(255, 255, 255));
        // The last pixel column belongs to the cut-off third column, which is white in the second
        // row.
        EXPECT_EQ(image.pixel(13 * ratio - 1, 6 * ratio), qRgb(255, 255, 255));
    }
}

} // namespace
} // namespace quillory::island
