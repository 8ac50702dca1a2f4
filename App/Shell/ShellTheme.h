// SPDX-License-Identifier: GPL-3.0-or-later
// The colours of the shell's windows, derived from the island's palette so that settings and onboarding
// speak the island's language in light and dark. The few parts Qt draws itself (scroll bar, popup menus,
// focus) take a QPalette made from the same colours.
#pragma once

#include "Toolkit/IslandTheme.h"

#include <QColor>
#include <QPalette>

class QWidget;

namespace quillory::shell {

struct ShellPalette {
    island::IslandPalette island; // primary, secondary, overlay, accent, green...
    QColor windowBackground;      // behind everything
    QColor groupBackground;       // settings groups
    QColor controlBackground;     // toggle knob, picker face on the dark appearance

    [[nodiscard]] bool isDark() const { return island.scheme == island::ColorScheme::dark; }
    [[nodiscard]] QColor overlayAt(double opacity) const { return island.overlayAt(opacity); }
};

[[nodiscard]] ShellPalette shellPalette(island::ColorScheme scheme);
// The palette of the current appearance (IslandTheme).
[[nodiscard]] ShellPalette currentShellPalette();

// The QPalette given to a shell window and the menus it opens.
[[nodiscard]] QPalette qtPalette(const ShellPalette& palette);

// Sets `window`'s palette from the current appearance now and whenever the appearance changes.
void followAppearance(QWidget* window);

} // namespace quillory::shell
