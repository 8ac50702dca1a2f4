// SPDX-License-Identifier: GPL-3.0-or-later
// The island panel's frame for an anchor: flush with the top edge at the notch, against a side at an edge, or
// beside the pointer when floating; always kept inside the screen's usable area.
#pragma once

#include "ScreenSnapshot.h"

#include <vector>

namespace quillory::IslandLayout {

// Gap between the pointer and a floating island.
inline constexpr double kFloatingOffset = 24;

// `cursor` gives the height of an edge island; a floating island uses its anchor's own point instead.
[[nodiscard]] Rect frame(const IslandAnchor& anchor, Size size, const ScreenSnapshot& screen, Point cursor);

// Gap kept between a floating island and an area it must leave clear.
inline constexpr double kClearAreaGap = 12;

// `frame` moved the shortest way (up, down, left or right) so that it covers none of `keepClear` and stays
// inside `bounds`; unchanged when it covers none already, or when no such move exists.
[[nodiscard]] Rect avoiding(const Rect& frame, const std::vector<Rect>& keepClear, const Rect& bounds);

} // namespace quillory::IslandLayout
