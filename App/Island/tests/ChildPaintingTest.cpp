// SPDX-License-Identifier: GPL-3.0-or-later
// Panels and glyphs snap to device pixels by drawing in pixel space. A child widget is painted into its
// window's surface at an offset the painter adds by itself; the snapping must not add it a second time.
#include "Toolkit/Glyphs.h"
#include "Toolkit/Shapes.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace quillory::island {
namespace {

class PanelChild final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintPanel(painter, QRectF(0, 0, 40, 20), {CornerRadii::all(4), Qt::red, Qt::transparent, 0});
        Glyphs::paint(painter, QStringLiteral("stop.fill"), QRectF(0, 22, 16, 16), Qt::blue);
    }
};

TEST(ChildPaintingTest, PanelsAndGlyphsLandWhereTheChildIs) {
    for (const int ratio : {1, 2}) {
        QWidget window;
        window.resize(120, 100);
        auto* child = new PanelChild(&window);
        child->setGeometry(50, 30, 40, 40);
        QImage image(QSize(120, 100) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            window.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        // The panel fills 50...90 × 30...50 (logical), the glyph sits in 50...66 × 52...68.
        EXPECT_EQ(image.pixel(70 * ratio, 40 * ratio), qRgb(255, 0, 0)) << "ratio " << ratio;
        EXPECT_EQ(image.pixel(100 * ratio, 70 * ratio), qRgb(255, 255, 255)) << "ratio " << ratio;
        EXPECT_EQ(qBlue(image.pixel(58 * ratio, 60 * ratio)), 255) << "ratio " << ratio;
        EXPECT_LT(qRed(image.pixel(58 * ratio, 60 * ratio)), 80) << "ratio " << ratio;
    }
}

} // namespace
} // namespace quillory::island
