// SPDX-License-Identifier: GPL-3.0-or-later
// The island panel's frame for an anchor: flush with the top edge at the notch, against a side at an edge, or
// beside the pointer when floating; always kept inside the screen's usable area.
#pragma once

#include "ScreenSnapshot.h"

namespace quillory::IslandLayout {

// Gap between the pointer and a floating island.
inline constexpr double kFloatingOffset = 24;

// `cursor` gives the height of an edge island; a floating island uses its anchor's own point instead.
[[nodiscard]] Rect frame(const IslandAnchor& anchor, Size size, const ScreenSnapshot& screen, Point cursor);

} // namespace quillory::IslandLayout
