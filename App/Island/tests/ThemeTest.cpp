// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/IslandTheme.h"

#include <QApplication>
#include <QFontInfo>
#include <QPalette>

#include <gtest/gtest.h>

namespace quillory::island {
namespace {

// Checks how the theme picks light or dark, what colours each scheme yields and how fonts are
// sized. The scheme follows the application palette until an override is set, and a signal counter
// shows when it really changes. The theme and palette are shared by the whole process, so the
// first test restores both.
TEST(IslandThemeTest, FollowsThePaletteAndAnOverrideAndKeepsTheNotchDark) {
    IslandTheme& theme = IslandTheme::instance();
    const QPalette original = QApplication::palette();
    int changes = 0;
    const auto connection = QObject::connect(&theme, &IslandTheme::schemeChanged, [&] { ++changes; });

    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    QApplication::setPalette(dark);
    EXPECT_EQ(theme.desktopScheme(), ColorScheme::dark);
    QPalette light = original;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    light.setColor(QPalette::WindowText, QColor(20, 20, 20));
    QApplication::setPalette(light);
    EXPECT_EQ(theme.desktopScheme(), ColorScheme::light);
    // One signal per flip: to dark, then to light.
    EXPECT_EQ(changes, 2);

    theme.setSchemeOverride(ColorScheme::dark);
    // Setting the same override again must not signal, so the count goes from 2 to 3, not 4.
    theme.setSchemeOverride(ColorScheme::dark);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(theme.palette().scheme, ColorScheme::dark);
    theme.setSchemeOverride(ColorScheme::light);
    EXPECT_EQ(theme.palette(true).scheme, ColorScheme::dark); // the notch look
    EXPECT_EQ(theme.palette(false).scheme, ColorScheme::light);

    theme.setSchemeOverride(std::nullopt);
    // The lambda refers to the local counter, so it is disconnected before the palette changes
    // again and before the counter goes away.
    QObject::disconnect(connection);
    QApplication::setPalette(original);
}

TEST(IslandThemeTest, FaintFillsStayVisibleOnBothMaterials) {
    // The faint overlay is white on the dark material and black on the light one.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const IslandPalette p = paletteFor(scheme);
        // Lightness runs from 0 to 255, so 128 splits dark from light; overlay and text must fall
        // on the opposite side from the material.
        const bool darkMaterial = p.materialOpaque.lightness() < 128;
        EXPECT_EQ(p.overlay.lightness() > 128, darkMaterial);
        EXPECT_EQ(p.primary.lightness() > 128, darkMaterial);
        EXPECT_NE(p.material.alpha(), 255);
        EXPECT_EQ(p.materialOpaque.alpha(), 255);
    }
}

TEST(IslandThemeTest, FontsAreSetInPixels) {
    const QFont font = islandFont(11, FontWeight::semibold);
    EXPECT_EQ(font.pixelSize(), 11);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    // QFontInfo describes the font actually matched, not just the one requested.
    EXPECT_EQ(QFontInfo(font).pixelSize(), 11);
    EXPECT_TRUE(font.families().contains(QStringLiteral("Noto Sans CJK SC")));
}

} // namespace
} // namespace quillory::island
