// SPDX-License-Identifier: GPL-3.0-or-later
// Which animation a change of the app state or of the presentation should be shown with.
//
// The island's controller and its container view decide how a change looks ("fold with a spring", "close
// the pills with a 0.18 s ease-out") while the views that react to it only observe values. The one who
// changes a value wraps the change in withAnimation(); every view that reacts synchronously to the change
// asks AnimationTransaction::current() and animates with that timing, or jumps when there is none:
//
//   withAnimation(motion::kCollapse, [&] { presentation.setCollapsed(true); });
//
// Changes made outside withAnimation() are shown at once. Transactions nest; the innermost wins. Main thread
// only.
#pragma once

#include "Toolkit/AnimationTiming.h"

#include <functional>
#include <optional>

namespace quillory::island {

class AnimationTransaction {
public:
    // The timing of the change being made now, if it is animated.
    [[nodiscard]] static std::optional<Timing> current();
    // Runs `change` with `timing` as the current transaction (none: explicitly without animation).
    static void run(std::optional<Timing> timing, const std::function<void()>& change);
};

inline void withAnimation(const Timing& timing, const std::function<void()>& change) {
    AnimationTransaction::run(timing, change);
}

} // namespace quillory::island
