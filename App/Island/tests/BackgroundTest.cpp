// SPDX-License-Identifier: GPL-3.0-or-later
// The backgrounds are checked on sampled pixels of a rendering made by the test itself (no stored images).
#include "Toolkit/IslandBackground.h"
#include "Toolkit/Shapes.h"
#include "Toolkit/SoftShadow.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace quillory::island {
namespace {

QColor colorAt(const QImage& image, int x, int y) {
    return QColor::fromRgba(qUnpremultiply(image.pixel(x, y)));
}

QImage renderBackground(const IslandStyle& style, QSize size, ColorScheme scheme, bool translucent,
                        int ratio = 1) {
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const IslandPalette palette = style.isNotch() ? paletteFor(ColorScheme::dark) : paletteFor(scheme);
    IslandBackground::paintBackground(painter, style, QRectF(QPointF(0, 0), size), palette, translucent);
    return image;
}

TEST(IslandBackgroundTest, NotchIsBlackWithSquareTopAndRoundedBottom) {
    // A collapsed notch tab with a top inset of 24, in the light appearance: still black.
    const QImage image = renderBackground(IslandStyle::notch(24), QSize(220, 54), ColorScheme::light, true);
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0)); // square top corners, filled to the corner pixel
    EXPECT_EQ(image.pixel(219, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(110, 27), qRgb(0, 0, 0));
    EXPECT_EQ(qAlpha(image.pixel(0, 53)), 0); // bottom corners rounded by 26
    EXPECT_EQ(qAlpha(image.pixel(219, 53)), 0);
    EXPECT_EQ(qAlpha(image.pixel(5, 53 - 5)), 0);
    EXPECT_EQ(image.pixel(26, 53), qRgb(0, 0, 0)); // past the corner the bottom edge is straight
    EXPECT_EQ(image.pixel(0, 20), qRgb(0, 0, 0));  // the sides are straight down to the corner's start
}

TEST(IslandBackgroundTest, MaterialPanelHasRoundCornersAndAFaintInnerBorder) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const IslandPalette palette = paletteFor(scheme);
        for (const bool translucent : {true, false}) {
            const QImage image =
                renderBackground(IslandStyle::floating(), QSize(600, 108), scheme, translucent);
            const QColor fill = palette.materialFill(translucent);
            const QColor centre = colorAt(image, 300, 54);
            EXPECT_EQ(centre.alpha(), fill.alpha());
            EXPECT_NEAR(centre.toRgb().red(), fill.red(), 1);
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0); // corners rounded by 22
            EXPECT_EQ(qAlpha(image.pixel(3, 3)), 0);
            EXPECT_EQ(qAlpha(image.pixel(599, 107)), 0);
            // The border lies on the outermost pixel column, in the primary colour at 0.12 over the fill.
            const QColor border = colorAt(image, 0, 54);
            const QColor inside = colorAt(image, 2, 54);
            EXPECT_EQ(inside.rgba(), centre.rgba());
            EXPECT_NE(border.rgba(), inside.rgba());
            const int towardsPrimary = scheme == ColorScheme::dark ? 1 : -1;
            EXPECT_GT(towardsPrimary * (border.lightness() - inside.lightness()), 3)
                << "border should lean towards the primary colour";
        }
    }
}

TEST(IslandBackgroundTest, SideTabIsACapsuleAndMaskFollowsTheShape) {
    const QImage tab = renderBackground(IslandStyle::side(true), QSize(34, 96), ColorScheme::dark, false);
    EXPECT_EQ(qAlpha(tab.pixel(17, 1)), 255); // top middle inside
    EXPECT_EQ(qAlpha(tab.pixel(2, 2)), 0);    // a 34-wide panel rounds into a capsule
    EXPECT_EQ(qAlpha(tab.pixel(0, 48)), 255); // straight sides

    const QRegion floating = IslandBackground::maskRegion(IslandStyle::floating(), QRect(0, 0, 600, 108));
    EXPECT_FALSE(floating.contains(QPoint(0, 0)));
    EXPECT_TRUE(floating.contains(QPoint(300, 54)));
    EXPECT_TRUE(floating.contains(QPoint(0, 54)));
    const QRegion notch = IslandBackground::maskRegion(IslandStyle::notch(24), QRect(0, 0, 220, 54));
    EXPECT_TRUE(notch.contains(QPoint(0, 0)));
    EXPECT_FALSE(notch.contains(QPoint(1, 52)));
}

TEST(IslandBackgroundTest, ShadowLiesOutsideTheShapeBelowMoreThanAboveAndIsBlurredOncePerRatio) {
    const QMargins margins = IslandBackground::shadowMargins();
    for (const int ratio : {1, 2}) {
        const int before = SoftShadow::renderCount();
        for (const QSize size : {QSize(600, 200), QSize(600, 469), QSize(640, 300)}) {
            const QSize canvas = size.grownBy(margins);
            QImage image(canvas * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            const QRectF shape(QPointF(margins.left(), margins.top()), size);
            IslandBackground::paintShadow(painter, IslandStyle::floating(), shape);
            painter.end();
            const int midX = canvas.width() / 2 * ratio;
            const int above = qAlpha(image.pixel(midX, (margins.top() - 4) * ratio));
            const int below = qAlpha(image.pixel(midX, (margins.top() + size.height() + 4) * ratio));
            EXPECT_GT(above, 0);
            EXPECT_GT(below, above); // offset downwards
            EXPECT_EQ(qAlpha(image.pixel(midX, (margins.top() + size.height() / 2) * ratio)),
                      0);                            // clear inside
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0); // faded out by the canvas edge
        }
        // Three panel sizes, one blurred raster (the large sizes share it).
        EXPECT_EQ(SoftShadow::renderCount() - before, 1) << ratio;
    }
}

TEST(IslandBackgroundTest, WidgetPaintsTheNotchDarkWhateverTheScheme) {
    IslandTheme::instance().setSchemeOverride(ColorScheme::light);
    IslandBackground view;
    view.resize(220, 54);
    view.setStyle(IslandStyle::notch(24));
    const QImage notch = view.grab().toImage();
    EXPECT_EQ(notch.pixel(110, 20), qRgb(0, 0, 0));
    view.resize(220, 40);
    view.setStyle(IslandStyle::floating());
    const QImage floating = view.grab().toImage();
    EXPECT_GT(QColor::fromRgba(floating.pixel(110, 20)).lightness(), 200); // light material
    IslandTheme::instance().setSchemeOverride(std::nullopt);
}

TEST(PanelTest, PanelsAssembledFromCachedCornersMatchTheOutlinePaintedDirectly) {
    const PanelLook look{CornerRadii{0, 0, 26, 26}, QColor(40, 40, 44, 230), QColor(255, 255, 255, 31), 1};
    for (const int ratio : {1, 2}) {
        QImage sliced(QSize(300, 200) * ratio, QImage::Format_ARGB32_Premultiplied);
        sliced.setDevicePixelRatio(ratio);
        sliced.fill(Qt::transparent);
        QImage direct = sliced;
        {
            QPainter painter(&sliced);
            paintPanel(painter, QRectF(10, 10, 280, 180), look);
        }
        {
            // A rotation of 0.0001° defeats the cached path without moving anything by a visible amount.
            QPainter painter(&direct);
            painter.translate(150, 100);
            painter.rotate(0.0001);
            painter.translate(-150, -100);
            paintPanel(painter, QRectF(10, 10, 280, 180), look);
        }
        int worst = 0;
        for (int y = 0; y < sliced.height(); ++y) {
            for (int x = 0; x < sliced.width(); ++x) {
                const QRgb a = sliced.pixel(x, y);
                const QRgb b = direct.pixel(x, y);
                worst = std::max({worst, std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        }
        EXPECT_LE(worst, 6) << ratio;
    }
}

TEST(ContinuousRectTest, CornersPassThroughTheCircularCornersMidpointAndShrinkToFit) {
    const QPainterPath path = continuousRoundedRect(QRectF(0, 0, 200, 100), 20);
    // On the diagonal of the top-left corner the edge lies where a circle of radius 20 would (20·(1-1/√2)).
    const double depth = 20 * (1 - 1 / std::sqrt(2.0));
    EXPECT_TRUE(path.contains(QPointF(depth + 0.3, depth + 0.3)));
    EXPECT_FALSE(path.contains(QPointF(depth - 0.3, depth - 0.3)));
    EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 200, 100));
    // A radius larger than half the short side makes a capsule, not a distorted corner.
    const QPainterPath capsule = continuousRoundedRect(QRectF(0, 0, 34, 96), 22);
    EXPECT_EQ(capsule.boundingRect(), QRectF(0, 0, 34, 96));
    EXPECT_TRUE(capsule.contains(QPointF(17, 0.5)));
    EXPECT_FALSE(capsule.contains(QPointF(1, 1)));
}

} // namespace
} // namespace quillory::island
