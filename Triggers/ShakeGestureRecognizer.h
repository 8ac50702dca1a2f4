// SPDX-License-Identifier: GPL-3.0-or-later
// Recognises a wiggle of the dragged item: horizontal direction reversals whose swing lies within a band and
// runs side to side (it rises or falls at most half as far as it goes across: a circle's swings rise as far
// as they go), enough of them inside a sliding time window, while the pointer stays within a vertical band.
// Fires once and then stays quiet until reset. Times are seconds on a monotonic clock chosen by the caller.
#pragma once

#include "QuilloryPreferences.h"
#include "Geometry.h"

#include <optional>
#include <vector>

namespace quillory {

class ShakeGestureRecognizer {
public:
    struct Thresholds {
        double window = 0;            // seconds: only reversals and samples at most this old count
        int requiredReversals = 0;    // counted reversals needed inside the window
        double minSwing = 0;          // smallest horizontal swing that counts
        double maxSwing = 0;          // largest horizontal swing that counts
        double maxVerticalTravel = 0; // the recent samples' vertical spread must stay below this

        static const Thresholds normal;
        // None for `off`: no wiggle detection at all.
        [[nodiscard]] static std::optional<Thresholds> forSensitivity(ShakeSensitivity sensitivity);

        bool operator==(const Thresholds&) const = default;
    };

    // How far the pointer must move before a direction is taken or a reversal counts.
    static constexpr double kReversalSlop = 6;
    // The largest rise (or fall) of a counted swing, as a share of its horizontal length.
    static constexpr double kMaxSwingRise = 0.5;

    explicit ShakeGestureRecognizer(Thresholds thresholds) : thresholds_(thresholds) {}

    [[nodiscard]] const Thresholds& thresholds() const { return thresholds_; }

    // True exactly once, on the sample that completes a wiggle.
    bool add(Point p, double time);
    // Back to the initial state with the same thresholds.
    void reset() { *this = ShakeGestureRecognizer(thresholds_); }

private:
    struct RecentPoint {
        double time;
        double y;
    };

    Thresholds thresholds_;
    double reversalSlop_ = kReversalSlop;
    int direction_ = 0; // 0 none yet, +1 x growing, -1 x shrinking
    std::optional<double> swingStartX_;
    double extremeX_ = 0;
    double swingLowY_ = 0; // the current swing's vertical extent so far
    double swingHighY_ = 0;
    std::vector<double> reversalTimes_;
    std::vector<RecentPoint> recentPoints_;
    bool hasFired_ = false;
};

} // namespace quillory
