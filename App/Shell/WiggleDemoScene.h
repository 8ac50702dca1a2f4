// SPDX-License-Identifier: GPL-3.0-or-later
// The wiggle demo's picture at one moment of its 3.6 s loop, computed from the moment alone: a file with the
// pointer on it rests, swings left and right twice, the island appears beside it with its bubbles, the file
// glides onto Beautify (which grows), then file and island shrink and fade. Nothing is carried from one
// frame to the next, so any frame can be drawn (and tested) on its own.
#pragma once

#include "Date.h"
#include "DropActionKind.h"

#include <QPointF>
#include <QSizeF>

#include <vector>

namespace quillory::shell {

struct WiggleDemoScene {
    QPointF start; // S: where the file rests
    bool wiggling = false;
    double wiggleOffset = 0; // horizontal swing of the file
    bool islandShown = false;
    double fade = 1;         // opacity of what is shown, near the end of the loop
    double dropProgress = 0; // p: the glide from S onto Beautify, 0...1
    double shrink = 1;       // the file's scale at the end

    QPointF fileCentre;
    double fileScale = 1;
    double fileOpacity = 1;

    QPointF islandCentre; // where the island is drawn, after its scale about the scene's left edge
    double islandScale = 1;
    double islandOpacity = 1;
    std::vector<double> bubbleScales; // one per bubble, left to right

    bool arrowShown = false; // the left-right arrow under the file while it swings
    QPointF arrowCentre;
};

// The scene at `phase` seconds into the loop in a panel of `size`, for an island of `bubbles`.
[[nodiscard]] WiggleDemoScene wiggleDemoScene(double phase, QSizeF size,
                                              const std::vector<DropActionKind>& bubbles);

// The loop's phase at a wall-clock moment: seconds since 2001-01-01 UTC, modulo 3.6 (0 <= phase < 3.6).
[[nodiscard]] double wiggleDemoPhase(Date now);

// The island's width for `count` bubbles (140 for four).
[[nodiscard]] double wiggleDemoIslandWidth(std::size_t count);

} // namespace quillory::shell
