// SPDX-License-Identifier: GPL-3.0-or-later
// How the hub's drop-target views publish where they are.
//
// A view marks itself with reportDropFrame(); the island's root view declares itself the coordinate space of
// the island and, after each layout, collects the frames of the marked views that are on screen with
// collectDropFrames() (mapped into its own coordinates, merged with TargetFramesKey in tree order) and hands
// them to the registry. A marked view that moves, resizes, shows or hides tells the nearest space above it,
// so the space knows to collect again.
//
// A view's frame is its layout rectangle: hover scales are drawn only, and a view that keeps room around its
// frame for a glow names that room as paint margins.
#pragma once

#include "Controller/DropTargetRegistry.h"

#include <QMarginsF>
#include <QWidget>

#include <functional>
#include <optional>

namespace quillory::island {

// Marks `view` as the drop target `target` (replacing an earlier mark). Its frame is its rect less
// `paintMargins`.
void reportDropFrame(QWidget* view, const DropTarget& target, const QMarginsF& paintMargins = {});

// Declares `space` the island's coordinate space; `framesMayHaveChanged` runs whenever a marked view inside
// it moves, resizes, shows or hides (often several times per layout pass: coalesce).
void declareDropFrameSpace(QWidget* space, std::function<void()> framesMayHaveChanged);

// The frames of the marked views inside `space` that are on screen, in `space`'s coordinates. A view counts
// as on screen when neither it nor any ancestor below `space` is hidden, except for a widget that is hidden
// only while a snapshot transition brings it in (it is arriving and takes drops already).
[[nodiscard]] TargetFrames collectDropFrames(const QWidget* space);

} // namespace quillory::island
