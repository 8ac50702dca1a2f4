// SPDX-License-Identifier: GPL-3.0-or-later
// Where the island's drop targets are, and which of them lies under a dragged item.
//
// The root view reports the frame of every bubble, pill and the shelf slot on screen (DropFrameReporting.h)
// and replaces the registry's frames with them after each layout; the container view asks target(at) while a
// drag hovers and on the drop. Frames are in the island's coordinates: origin at the top-left of the root
// view, y down, logical pixels.
//
// The hit test forgives 4 px on every side and prefers the most specific target where enlarged frames
// overlap: a pill over its bubble, a bubble over the shelf slot. Between targets of the same rank the one
// whose frame centre is nearest the point wins (the side look's enlarged bubble frames overlap by 2 px, and
// the point there belongs to the bubble it is really over); an exact tie goes to the earlier report. Main
// thread only; not observable.
#pragma once

#include "IslandTypes.h"

#include <QPointF>
#include <QRectF>

#include <optional>
#include <utility>
#include <vector>

namespace quillory::island {

// Drop targets with their frames, in report order, each target at most once.
using TargetFrames = std::vector<std::pair<DropTarget, QRectF>>;

// How reported frames combine: merged key by key, a later report of a target replacing the earlier one in
// place.
struct TargetFramesKey {
    [[nodiscard]] static TargetFrames defaultValue() { return {}; }
    static void reduce(TargetFrames& value, const TargetFrames& next);
};

class DropTargetRegistry {
public:
    static constexpr double kHitSlop = 4; // every frame grows by this on each side for the hit test

    [[nodiscard]] const TargetFrames& frames() const { return frames_; }
    // Replaces the frames whole.
    void setFrames(TargetFrames frames) { frames_ = std::move(frames); }
    [[nodiscard]] std::optional<QRectF> frame(const DropTarget& target) const;
    // The frame around the pills of `bubble` on screen now; none while they are not laid out.
    [[nodiscard]] std::optional<QRectF> pillsFrame(DropActionKind bubble) const;

    // The target under `point`, or none.
    [[nodiscard]] std::optional<DropTarget> target(QPointF point) const;

    // The frame grown by kHitSlop contains the point: minimum edges included, maximum edges excluded.
    [[nodiscard]] static bool frameContains(const QRectF& frame, QPointF point);
    // Pills 3, bubbles 2, the shelf slot 1.
    [[nodiscard]] static int rank(const DropTarget& target);

private:
    TargetFrames frames_;
};

} // namespace quillory::island
