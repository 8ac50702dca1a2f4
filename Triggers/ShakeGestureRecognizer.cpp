// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShakeGestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace quillory {

// The windows allow a relaxed hand: three 120-px swings take about 1.5 s when made slowly, with a touchpad or
// by someone who is not in a hurry. A straight drag, a curve and the overshoot-and-correct of aiming at a
// target stay out all the same: they have at most one or two reversals, or ever smaller swings that fall out
// of the band and start the count over.
const ShakeGestureRecognizer::Thresholds ShakeGestureRecognizer::Thresholds::normal{1.6, 3, 24, 320, 140};

std::optional<ShakeGestureRecognizer::Thresholds>
ShakeGestureRecognizer::Thresholds::forSensitivity(ShakeSensitivity sensitivity) {
    switch (sensitivity) {
    case ShakeSensitivity::off:
        return std::nullopt;
    case ShakeSensitivity::low:
        return Thresholds{1.2, 4, 36, 300, 110};
    case ShakeSensitivity::normal:
        return normal;
    case ShakeSensitivity::high:
        return Thresholds{1.9, 2, 18, 360, 160};
    }
    return std::nullopt;
}

bool ShakeGestureRecognizer::add(Point p, double time) {
    if (hasFired_) {
        return false;
    }
    const double x = p.x;
    recentPoints_.push_back({time, p.y});
    std::erase_if(recentPoints_, [&](const RecentPoint& r) { return time - r.time > thresholds_.window; });

    if (!swingStartX_) {
        swingStartX_ = x;
        extremeX_ = x;
        swingLowY_ = swingHighY_ = p.y;
        return false;
    }
    if (direction_ == 0) {
        // No swing yet: it rises from where it begins.
        swingLowY_ = swingHighY_ = p.y;
        if (std::abs(x - *swingStartX_) >= reversalSlop_) {
            direction_ = x > *swingStartX_ ? 1 : -1;
            extremeX_ = x;
        }
        return false;
    }
    swingLowY_ = std::min(swingLowY_, p.y);
    swingHighY_ = std::max(swingHighY_, p.y);
    if ((direction_ > 0 && x >= extremeX_) || (direction_ < 0 && x <= extremeX_)) {
        extremeX_ = x;
        return false;
    }
    if (std::abs(x - extremeX_) < reversalSlop_) {
        return false;
    }

    // A reversal: the swing that just ended counts when it lies within the band; one outside it starts the
    // count over.
    const double swing = std::abs(extremeX_ - *swingStartX_);
    const bool sideways = swingHighY_ - swingLowY_ <= swing * kMaxSwingRise;
    if (swing >= thresholds_.minSwing && swing <= thresholds_.maxSwing && sideways) {
        reversalTimes_.push_back(time);
    } else {
        reversalTimes_.clear();
    }
    swingLowY_ = swingHighY_ = p.y;
    swingStartX_ = extremeX_;
    extremeX_ = x;
    direction_ = -direction_;
    std::erase_if(reversalTimes_, [&](double t) { return time - t > thresholds_.window; });
    if (static_cast<int>(reversalTimes_.size()) < thresholds_.requiredReversals) {
        return false;
    }

    const auto [low, high] =
        std::minmax_element(recentPoints_.begin(), recentPoints_.end(),
                            [](const RecentPoint& a, const RecentPoint& b) { return a.y < b.y; });
    const double travel = recentPoints_.empty() ? 0 : high->y - low->y;
    if (travel < thresholds_.maxVerticalTravel) {
        hasFired_ = true;
        return true;
    }
    return false;
}

} // namespace quillory
