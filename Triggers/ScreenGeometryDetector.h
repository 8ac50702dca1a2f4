// SPDX-License-Identifier: GPL-3.0-or-later
// Where the trigger zones of a screen lie, which screen a point belongs to and where the magnetic hint bar
// goes. Pure functions over snapshots, so every placement can be checked without a display.
#pragma once

#include "QuilloryPreferences.h"
#include "ScreenSnapshot.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quillory {

namespace ScreenGeometryDetector {

inline constexpr double kEdgeThickness = 2;       // width of an edge zone
inline constexpr double kNotchHorizontalSlop = 0; // how far the notch zone reaches sideways beyond the band
// The virtual notch: screens have no camera housing here, so a band this size at the top centre of each
// screen stands in for one. The screen's top edge stops the pointer there, which makes it easy to hit, and it
// is narrow enough to leave a top panel's clock and menus usable.
inline constexpr double kVirtualNotchWidth = 200;
inline constexpr double kVirtualNotchHeight = 2;
// A screen with another one above its top centre has no edge there to stop the pointer: its band lies just
// below the shared edge and is deep enough that a drag moving up lands in it on its way across (a pointer moving
// briskly reports every 5 to 10 pixels), yet shallow enough to keep the island's top inset.
inline constexpr double kSharedEdgeNotchHeight = 12;

// The band of the camera housing, from the safe-area inset and the two top-bar areas beside it.
[[nodiscard]] std::optional<Rect> notchRect(const ScreenSnapshot& screen);

// Gives every screen a virtual notch at its top centre: a band at the very top edge where the pointer stops,
// or, where another screen lies above the band, a deeper band just below the shared edge.
void addVirtualNotches(std::vector<ScreenSnapshot>& screens);

// The screen's zones in the order notch, left edge, right edge, each only when enabled and present.
[[nodiscard]] std::vector<Hotzone> hotzones(const ScreenSnapshot& screen, const TriggerZones& zones);

// The first screen whose frame contains `p`, else the nearest one (ties to the earlier); none for no screens.
[[nodiscard]] std::optional<ScreenSnapshot> screenContaining(Point p,
                                                             const std::vector<ScreenSnapshot>& screens);

// The zone nearest to `p` (distance to its rectangle; ties to the earlier); none for no zones.
[[nodiscard]] std::optional<Hotzone> nearestHotzone(Point p, const std::vector<Hotzone>& zones);

// The magnetic hint bar for a zone: below a notch, centred and 2·length wide; along an edge zone at the
// pointer's height (the zone's middle without one), never leaving the zone.
[[nodiscard]] Rect hintRect(const Hotzone& zone, double length, double thickness,
                            std::optional<double> cursorY);

// A stable screen id from the screen's name (FNV-1a, 32 bits).
[[nodiscard]] std::uint32_t screenID(std::string_view name);

} // namespace ScreenGeometryDetector

} // namespace quillory
