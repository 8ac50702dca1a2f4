// SPDX-License-Identifier: GPL-3.0-or-later
// Decides which decoded frames an encoding pass keeps when the source runs faster than the plan. Frames are
// kept on a schedule of due times one plan interval apart; a stream that has run ahead of the schedule (a gap
// in a variable-rate source) restarts it from the frame that was kept, so a gap is never followed by a burst.
#pragma once

#include <cmath>
#include <limits>

namespace quillory {

class FrameThinner {
public:
    // Thinning is active only when the source is clearly faster than the plan (by more than half a frame per
    // second), so a 30.4 fps source on a 30 fps plan keeps every frame.
    FrameThinner(double sourceFrameRate, double planFrameRate)
        : active_(sourceFrameRate > planFrameRate + 0.5 && planFrameRate > 0), interval_(1.0 / planFrameRate) {}

    [[nodiscard]] bool isActive() const { return active_; }

    // Whether the frame presented at `seconds` is written; records it when it is.
    [[nodiscard]] bool shouldWrite(double seconds) {
        if (!active_ || !std::isfinite(seconds)) {
            return true; // a frame without a usable time is written and leaves the schedule alone
        }
        if (seconds + 0.001 < nextDue_) {
            return false;
        }
        const double candidate = std::isfinite(nextDue_) ? nextDue_ + interval_ : seconds + interval_;
        nextDue_ = seconds >= candidate ? seconds + interval_ : candidate;
        return true;
    }

private:
    bool active_;
    double interval_;
    double nextDue_ = -std::numeric_limits<double>::infinity();
};

} // namespace quillory
