// SPDX-License-Identifier: GPL-3.0-or-later
// The palette an island view paints with is that of the look it is shown in: always dark under the notch,
// the desktop's appearance otherwise. The root view is the scope that knows the look; views ask for their
// palette while painting, so a change of look or of the desktop's scheme needs only a repaint.
#pragma once

#include "Toolkit/IslandTheme.h"

class QWidget;

namespace quillory::island {

class IslandPaletteScope {
public:
    virtual ~IslandPaletteScope() = default;
    [[nodiscard]] virtual const IslandPalette& islandPalette() const = 0;
};

// The palette of the nearest scope above `widget` (itself included), or the desktop's when there is none.
[[nodiscard]] IslandPalette islandPaletteOf(const QWidget* widget);

} // namespace quillory::island
