// SPDX-License-Identifier: GPL-3.0-or-later
// How a value travels to a new target: a timed curve or a spring, optionally repeating. Plain constexpr
// values, so the style header can name every animation of the island next to its sizes and colours.
#pragma once

#include <variant>

namespace quillory::island {

enum class Easing {
    linear,
    easeIn,    // slow start: cubic Bézier (0.42, 0, 1, 1)
    easeOut,   // slow end: cubic Bézier (0, 0, 0.58, 1)
    easeInOut, // slow start and end: cubic Bézier (0.42, 0, 0.58, 1)
};

// A timed animation: `duration` seconds along `easing`.
struct Curve {
    Easing easing = Easing::easeInOut;
    double duration = 0.25;
};

// A damped spring. `response` is the period in seconds of the undamped oscillation (stiffness =
// (2π/response)² for a unit mass); `dampingFraction` is the damping relative to critical damping: 1 is
// critically damped (no overshoot), below 1 it overshoots, above 1 it creeps. It runs until it settles; its
// length is not fixed.
struct Spring {
    double response = 0.5;
    double dampingFraction = 0.825;
};

// One animation: a curve or a spring, started after `delay` seconds. A repeating curve plays forever; with
// `autoreverses` every second pass runs backwards, so the value swings between its start and its target.
// Springs do not repeat (a repeating spring plays once).
struct Timing {
    std::variant<Curve, Spring> motion = Curve{};
    bool repeatsForever = false;
    bool autoreverses = false;
    double delay = 0;

    [[nodiscard]] static constexpr Timing linear(double duration) {
        return {Curve{Easing::linear, duration}};
    }
    [[nodiscard]] static constexpr Timing easeIn(double duration) {
        return {Curve{Easing::easeIn, duration}};
    }
    [[nodiscard]] static constexpr Timing easeOut(double duration) {
        return {Curve{Easing::easeOut, duration}};
    }
    [[nodiscard]] static constexpr Timing easeInOut(double duration) {
        return {Curve{Easing::easeInOut, duration}};
    }
    [[nodiscard]] static constexpr Timing spring(double response, double dampingFraction) {
        return {Spring{response, dampingFraction}};
    }
    [[nodiscard]] constexpr Timing repeatForever(bool reverses) const {
        Timing copy = *this;
        copy.repeatsForever = true;
        copy.autoreverses = reverses;
        return copy;
    }
    [[nodiscard]] constexpr Timing delayed(double seconds) const {
        Timing copy = *this;
        copy.delay = seconds;
        return copy;
    }
    [[nodiscard]] constexpr bool isSpring() const { return std::holds_alternative<Spring>(motion); }
};

// The eased fraction of a curve at `fraction` of its duration (both clamped to 0...1).
[[nodiscard]] double easedFraction(Easing easing, double fraction);

} // namespace quillory::island
