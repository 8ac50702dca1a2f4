// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/IslandPaletteScope.h"

#include <QWidget>

namespace quillory::island {

// Walks from the widget up through its parents. The first one that casts to a scope wins; a null
// widget goes straight to the theme's palette.
IslandPalette islandPaletteOf(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (const auto* scope = dynamic_cast<const IslandPaletteScope*>(w)) {
            return scope->islandPalette();
        }
    }
    return IslandTheme::instance().palette();
}

} // namespace quillory::island
