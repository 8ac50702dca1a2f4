// SPDX-License-Identifier: GPL-3.0-or-later
#include "WiggleDemoScene.h"

#include "ShellMetrics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillory::shell {

namespace m = metrics::wiggle;

// There is one gap fewer than there are bubbles: four bubbles have three gaps. The lower bound of
// 0 keeps an empty island from getting a negative gap, leaving just the two paddings.
double wiggleDemoIslandWidth(std::size_t count) {
    const double n = static_cast<double>(count);
    return 2 * m::kIslandHorizontalPadding + n * m::kBubbleSize + std::max(0.0, n - 1) * m::kIslandSpacing;
}

WiggleDemoScene wiggleDemoScene(double t, QSizeF size, const std::vector<DropActionKind>& bubbles) {
    WiggleDemoScene scene;
    scene.start = QPointF(m::kStartX * size.width(), m::kStartY * size.height());
    const QPointF s = scene.start;

    scene.wiggling = t >= m::kWiggleStart && t <= m::kWiggleEnd;
    // The factor 4 pi makes two full swings in one kWigglePeriod. The offset starts at 0 and is at
    // its furthest right after an eighth of a period, where the sine is 1.
    scene.wiggleOffset =
        scene.wiggling
            ? m::kWiggleAmplitude * std::sin(4 * std::numbers::pi * (t - m::kWiggleStart) / m::kWigglePeriod)
            : 0;
    scene.islandShown = t >= m::kIslandShownFrom && t < m::kIslandShownUntil;
    // Full until kFadeFrom, then falling in a straight line: 0.5 after half of kFadeLength, and
    // held at 0 once it is over.
    scene.fade = t <= m::kFadeFrom ? 1 : std::max(0.0, 1 - (t - m::kFadeFrom) / m::kFadeLength);
    scene.dropProgress = std::clamp((t - m::kDropFrom) / m::kDropLength, 0.0, 1.0);
    scene.shrink =
        t <= m::kShrinkFrom ? 1 : std::max(m::kShrinkMinimum, 1 - (t - m::kShrinkFrom) / m::kShrinkLength);

    // The island's layer covers the scene and scales about the midpoint of its left edge.
    scene.islandScale = scene.islandShown ? 1 : m::kHiddenIslandScale;
    scene.islandOpacity = scene.islandShown ? scene.fade : 0;
    const QPointF placed(s.x() + m::kIslandCentreOffset, s.y());
    const QPointF pivot(0, size.height() / 2);
    // Scaling about the pivot moves the centre as well. With a pivot at (0, 50), a centre placed
    // at (200, 50) and a scale of 0.5, the island is drawn at (100, 50).
    scene.islandCentre = pivot + (placed - pivot) * scene.islandScale;
    for (const DropActionKind kind : bubbles) {
        // The bubble changes size in one step once the file has come far enough; the other kinds
        // stay at 1.
        const bool grown = kind == DropActionKind::beautify && scene.dropProgress > m::kGrowBeautifyAfter;
        scene.bubbleScales.push_back(grown ? m::kGrownBubbleScale : 1);
    }

    scene.fileCentre = QPointF(s.x() + scene.wiggleOffset + m::kDropTravel * scene.dropProgress, s.y());
    scene.fileScale = scene.shrink;
    scene.fileOpacity = scene.fade;

    scene.arrowShown = scene.wiggling;
    scene.arrowCentre = QPointF(s.x(), s.y() + m::kArrowOffsetY);
    return scene;
}

double wiggleDemoPhase(Date now) {
    const double seconds = secondsSinceReferenceDate(now);
    // fmod keeps the sign of its first argument: with a loop of 3.6, -1 stays -1 and the
    // correction below makes it 2.6.
    double phase = std::fmod(seconds, m::kLoopSeconds);
    if (phase < 0) {
        phase += m::kLoopSeconds; // before 2001 the remainder is negative
    }
    // Adding the loop length to a tiny negative remainder can round to the loop length itself,
    // which is outside the promised range, so it wraps to 0.
    return phase >= m::kLoopSeconds ? 0 : phase;
}

} // namespace quillory::shell
