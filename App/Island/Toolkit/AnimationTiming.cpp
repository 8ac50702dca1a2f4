// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/AnimationTiming.h"

#include <algorithm>
#include <cmath>

namespace quillory::island {

namespace {

// A cubic Bézier timing curve from (0, 0) to (1, 1) with control points (x1, y1) and (x2, y2).
struct TimingBezier {
    double x1, y1, x2, y2;

    [[nodiscard]] static double coordinate(double t, double p1, double p2) {
        const double u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    }
    [[nodiscard]] static double slope(double t, double p1, double p2) {
        const double u = 1 - t;
        return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
    }
    // y at the curve parameter whose x is `x`: Newton steps, with bisection where the slope is flat.
    [[nodiscard]] double solve(double x) const {
        double t = x;
        for (int i = 0; i < 8; ++i) {
            const double error = coordinate(t, x1, x2) - x;
            if (std::abs(error) < 1e-9) {
                return coordinate(t, y1, y2);
            }
            const double d = slope(t, x1, x2);
            if (std::abs(d) < 1e-6) {
                break;
            }
            t = std::clamp(t - error / d, 0.0, 1.0);
        }
        double low = 0;
        double high = 1;
        t = x;
        for (int i = 0; i < 60; ++i) {
            const double value = coordinate(t, x1, x2);
            if (std::abs(value - x) < 1e-9) {
                break;
            }
            (value < x ? low : high) = t;
            t = (low + high) / 2;
        }
        return coordinate(t, y1, y2);
    }
};

} // namespace

double easedFraction(Easing easing, double fraction) {
    const double x = std::clamp(fraction, 0.0, 1.0);
    switch (easing) {
    case Easing::linear:
        return x;
    case Easing::easeIn:
        return TimingBezier{0.42, 0, 1, 1}.solve(x);
    case Easing::easeOut:
        return TimingBezier{0, 0, 0.58, 1}.solve(x);
    case Easing::easeInOut:
        return TimingBezier{0.42, 0, 0.58, 1}.solve(x);
    }
    return x;
}

} // namespace quillory::island
