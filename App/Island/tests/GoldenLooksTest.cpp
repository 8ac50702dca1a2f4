// SPDX-License-Identifier: GPL-3.0-or-later
// One picture per look of the island holding the same things, drawn at a fixed animation time and compared
// with a reference at a coarse scale, so an accidental change of layout, size or colour fails while the
// antialiasing of a glyph edge does not. The references are 8 × 8 pixel cells' mean luminance in 64 steps,
// kept as text in GoldenLooks.inc; run the test with QUILLORY_UPDATE_GOLDEN=<path of that file> to write
// them anew after an intended change (and look at the gallery before committing them).
#include "Toolkit/Animator.h"
#include "Views/IslandRootView.h"
#include "IslandScene.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>

namespace quillory::island {
namespace {

// Renders the island in four pairs of style and colour scheme, reduces each picture to a grid of
// brightness digits and compares it with the stored text cell by cell. renderLook makes the
// picture, cellsOf turns it into digits, and levelOf turns digits back into numbers for the
// comparison. With the update variable set, the same pictures are written out as new references
// and nothing is compared. The struct has to stand before the include, because the included table
// is an array of it.
struct GoldenLook {
    const char* name;
    int columns;
    int rows;
    const char* cells;
};

#include "GoldenLooks.inc"

constexpr int kCell = 8;
constexpr int kLevels = 64;
constexpr int kTolerance = 3;           // steps of 4 luminance levels a cell may differ by
// The product is cut to a whole number: of 800 cells 8 may differ, of 99 none.
constexpr double kOutlierShare = 0.01;  // share of cells allowed beyond that
constexpr double kSettleSeconds = 2.75; // springs at rest, the scan line half-way down
// A digit's position is its level, so 0 is the darkest and / the brightest; reordering them would
// change the meaning of the stored references.
const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";

struct Case {
    const char* name;
    IslandStyle style;
    ColorScheme scheme;
};

QImage renderLook(const Case& look) {
    // The theme is a shared instance, so the override is taken back before returning; otherwise
    // later tests would draw in this scheme.
    IslandTheme::instance().setSchemeOverride(look.scheme);
    // Installed before the scene and the views are built, so that their animations start on this
    // clock and move only through advance.
    ManualAnimationClock clock;
    ScopedAnimationClock scoped(clock);
    scenes::IslandScene scene;
    scene.sampleContent();
    IslandPresentation presentation;
    presentation.setStyle(look.style);
    presentation.setShown(true);
    DropTargetRegistry registry;
    IslandRootView root(scene.state(), presentation, registry, scene.services());
    root.setAttribute(Qt::WA_DontShowOnScreen);
    root.show();
    // The size is computed from the content, and settling may still change the content, so
    // measuring and settling take turns.
    for (int pass = 0; pass < 3; ++pass) {
        root.resize(islandSize(presentation, islandContent(scene.state())).toSize());
        scene.settle();
        QApplication::processEvents();
    }
    clock.advance(kSettleSeconds);
    QApplication::processEvents();
    QImage image(root.size(), QImage::Format_ARGB32_Premultiplied);
    // An opaque mid-grey ground shows wherever the island paints nothing, so a changed outline
    // alters cells in dark and light looks alike.
    image.fill(QColor(128, 128, 128));
    {
        QPainter painter(&image);
        root.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    IslandTheme::instance().setSchemeOverride(std::nullopt);
    return image;
}

QString cellsOf(const QImage& image, int columns, int rows) {
    QString cells;
    cells.reserve(columns * rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            double sum = 0;
            int count = 0;
            // Cells at the right and bottom edge average only the pixels that exist. The caller
            // rounds the grid up, so a cell holds at least one pixel and count is not zero.
            for (int y = r * kCell; y < std::min(image.height(), (r + 1) * kCell); ++y) {
                for (int x = c * kCell; x < std::min(image.width(), (c + 1) * kCell); ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    sum += 0.2126 * qRed(pixel) + 0.7152 * qGreen(pixel) + 0.0722 * qBlue(pixel);
                    ++count;
                }
            }
            // Grey 128 gives 32, the digit W. White gives 255 / 256 * 64 = 63.75, which rounds to
            // 64, hence the clamp to 63.
            const int level =
                std::clamp(static_cast<int>(std::lround(sum / count / 256 * kLevels)), 0, kLevels - 1);
            cells += QLatin1Char(kDigits[level]);
        }
    }
    return cells;
}

int levelOf(QChar digit) {
    const char* at = std::strchr(kDigits, digit.toLatin1());
    return at == nullptr ? -1 : static_cast<int>(at - kDigits);
}

TEST(GoldenLooksTest, EachLookMatchesItsReference) {
    const Case cases[] = {
        {"notch", IslandStyle::notch(24), ColorScheme::dark},
        {"floating", IslandStyle::floating(), ColorScheme::light},
        {"side-leading", IslandStyle::side(true), ColorScheme::dark},
        {"side-trailing", IslandStyle::side(false), ColorScheme::light},
    };
    const QString updatePath = qEnvironmentVariable("QUILLORY_UPDATE_GOLDEN");
    QString generated;
    for (const Case& look : cases) {
        const QImage image = renderLook(look);
        // Rounds up: a width of 300 gives 38 columns, the last one 4 pixels wide.
        const int columns = (image.width() + kCell - 1) / kCell;
        const int rows = (image.height() + kCell - 1) / kCell;
        const QString cells = cellsOf(image, columns, rows);
        if (!updatePath.isEmpty()) {
            generated +=
                QStringLiteral("    {\"%1\", %2, %3,\n").arg(QLatin1String(look.name)).arg(columns).arg(rows);
            for (int r = 0; r < rows; ++r) {
                // Each row becomes a string literal of its own; the compiler joins them into one
                // cells string, and the last row closes the entry.
                generated += QStringLiteral("     \"%1\"%2\n")
                                 .arg(cells.mid(r * columns, columns), r + 1 == rows ? "}," : "");
            }
            continue;
        }
        const GoldenLook* golden = nullptr;
        for (const GoldenLook& candidate : kGoldenLooks) {
            if (std::strcmp(candidate.name, look.name) == 0) {
                golden = &candidate;
            }
        }
        ASSERT_NE(golden, nullptr) << look.name;
        // Checked before the cells, since with another column count the same index would name
        // another place.
        ASSERT_EQ(columns, golden->columns) << look.name << ": the island's width changed";
        ASSERT_EQ(rows, golden->rows) << look.name << ": the island's height changed";
        const QString expected = QString::fromLatin1(golden->cells);
        ASSERT_EQ(expected.size(), cells.size());
        int outliers = 0;
        QString where;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (std::abs(levelOf(cells[i]) - levelOf(expected[i])) > kTolerance) {
                ++outliers;
                // Only the message is limited; further outliers still count. With 40 columns,
                // index 85 is reported as pixel (40,16).
                if (where.size() < 200) {
                    where += QStringLiteral(" (%1,%2)").arg(i % columns * kCell).arg(i / columns * kCell);
                }
            }
        }
        EXPECT_LE(outliers, static_cast<int>(kOutlierShare * cells.size()))
            << look.name << ": cells that differ, at pixel" << where.toStdString();
    }
    if (!updatePath.isEmpty()) {
        QFile file(updatePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream out(&file);
        out << "// SPDX-License-Identifier: GPL-3.0-or-later\n"
               "// Written by GoldenLooksTest with QUILLORY_UPDATE_GOLDEN set: each look's 8 x 8 cells, mean "
               "luminance in 64 steps.\n"
               "// clang-format off\n"
               "inline constexpr GoldenLook kGoldenLooks[] = {\n"
            << generated << "};\n// clang-format on\n";
    }
}

} // namespace
} // namespace quillory::island
