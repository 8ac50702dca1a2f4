// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/Glyphs.h"
#include "Toolkit/IslandTheme.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace quillory::island {
namespace {

// Every symbol the island's views, the tray icon and the onboarding name.
const char* const kNamedSymbols[] = {
    "tray.full.fill",
    "scissors",
    "arrow.down.right.and.arrow.up.left",
    "sparkles",
    "text.viewfinder",
    "info.circle.fill",
    "checkmark.circle.fill",
    "exclamationmark.triangle.fill",
    "pin",
    "pin.fill",
    "trash",
    "xmark",
    "bolt.fill",
    "bolt.horizontal.circle.fill",
    "square.on.square.squareshape.controlhandles",
    "arrow.uturn.backward",
    "stop.fill",
    "doc.on.doc",
    "folder",
    "text.quote",
    "arrow.uturn.backward.circle",
    "checkmark.seal.fill",
    "hand.point.up.left.fill",
    "checkmark",
    "photo",
    "cursorarrow",
    "arrow.left.and.right",
};

QRect inkBounds(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

TEST(GlyphsTest, EveryNamedSymbolDrawsInsideItsBoxAtEverySize) {
    for (const char* name : kNamedSymbols) {
        ASSERT_TRUE(Glyphs::contains(QString::fromLatin1(name))) << name;
        for (const int size : {9, 10, 11, 12, 16, 20, 24, 40}) {
            for (const GlyphWeight weight : {GlyphWeight::regular, GlyphWeight::bold}) {
                // Drawn with room around the box, nothing may fall outside it (that ink would be clipped).
                const QImage image = Glyphs::render(QString::fromLatin1(name), size, weight, 3);
                const QRect ink = inkBounds(image);
                ASSERT_FALSE(ink.isEmpty()) << name << " at " << size;
                EXPECT_TRUE(QRect(3, 3, size, size).contains(ink))
                    << name << " at " << size << " leaves its box";
                // And it fills a good part of the box.
                EXPECT_GE(std::max(ink.width(), ink.height()), size * 0.45) << name << " at " << size;
            }
        }
    }
}

TEST(GlyphsTest, StraightStrokesSitOnThePixelGrid) {
    // The shaft of the double arrow is one fully covered row at a size with an odd stroke width, and two at a
    // size with an even one; the rows next to it stay clear.
    struct Case {
        int size;
        int stroke;
    };
    for (const Case c : {Case{12, 1}, Case{20, 2}, Case{40, 4}}) {
        ASSERT_EQ(Glyphs::strokePixels(c.size, GlyphWeight::semibold), c.stroke) << c.size;
        const QImage image =
            Glyphs::render(QStringLiteral("arrow.left.and.right"), c.size, GlyphWeight::semibold);
        const int x = c.size / 2;
        int solid = 0;
        int partial = 0;
        for (int y = 0; y < c.size; ++y) {
            const int alpha = qAlpha(image.pixel(x, y));
            solid += alpha == 255 ? 1 : 0;
            partial += (alpha > 0 && alpha < 255) ? 1 : 0;
        }
        EXPECT_EQ(solid, c.stroke) << c.size;
        EXPECT_EQ(partial, 0) << c.size;
    }
}

TEST(GlyphsTest, HeavierWeightsDrawThickerStrokes) {
    EXPECT_LT(Glyphs::strokePixels(40, GlyphWeight::regular), Glyphs::strokePixels(40, GlyphWeight::bold));
    EXPECT_GE(Glyphs::strokePixels(9, GlyphWeight::regular), 1);
}

TEST(GlyphsTest, PaintLandsOnDevicePixelsAtEveryRatioAndRefusesUnknownNames) {
    for (const int ratio : {1, 2}) {
        QImage canvas(QSize(40, 40) * ratio, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        EXPECT_TRUE(Glyphs::paint(painter, QStringLiteral("stop.fill"), QRectF(10, 10, 20, 20), Qt::red));
        EXPECT_FALSE(Glyphs::paint(painter, QStringLiteral("no.such.symbol"), QRectF(0, 0, 20, 20), Qt::red));
        painter.end();
        // The square's middle is solid red and the outside of the box is untouched.
        EXPECT_EQ(canvas.pixel(20 * ratio, 20 * ratio), qRgb(255, 0, 0));
        EXPECT_EQ(qAlpha(canvas.pixel(5 * ratio, 5 * ratio)), 0);
        const QRect ink = inkBounds(canvas);
        EXPECT_EQ(ink.center(), QPoint(20 * ratio, 20 * ratio) - QPoint(1, 1)) << ratio; // centred in the box
    }
}

TEST(GlyphsTest, AppIconIsARoundBadgeWithAWhiteBolt) {
    const QImage icon = renderAppIcon(64);
    EXPECT_EQ(qAlpha(icon.pixel(1, 1)), 0);             // round: the corners stay clear
    EXPECT_EQ(icon.pixel(32, 32), qRgb(255, 255, 255)); // the bolt crosses the centre
    EXPECT_EQ(qAlpha(icon.pixel(32, 8)), 255);          // the disc
}

TEST(ActionLookTest, AccentsAndSymbolsOfTheActions) {
    struct Case {
        DropActionKind kind;
        double red, green, blue;
        const char* symbol;
    };
    const Case cases[] = {
        {DropActionKind::cutout, 0.30, 0.84, 0.60, "scissors"},
        {DropActionKind::compress, 0.30, 0.62, 1.0, "arrow.down.right.and.arrow.up.left"},
        {DropActionKind::beautify, 1.0, 0.60, 0.28, "sparkles"},
        {DropActionKind::smartRename, 0.78, 0.46, 1.0, "text.viewfinder"},
        {DropActionKind::shelf, 0.55, 0.55, 0.55, "tray.full.fill"},
    };
    for (const Case& c : cases) {
        const QColor color = accentColor(c.kind);
        EXPECT_NEAR(color.redF(), c.red, 1e-3);
        EXPECT_NEAR(color.greenF(), c.green, 1e-3);
        EXPECT_NEAR(color.blueF(), c.blue, 1e-3);
        EXPECT_EQ(color.alpha(), 255);
        EXPECT_EQ(symbolName(c.kind), QLatin1String(c.symbol));
        EXPECT_TRUE(Glyphs::contains(symbolName(c.kind)));
    }
    for (const BannerTone tone : {BannerTone::info, BannerTone::success, BannerTone::warning}) {
        EXPECT_TRUE(Glyphs::contains(bannerSymbolName(tone)));
    }
}

} // namespace
} // namespace quillory::island
