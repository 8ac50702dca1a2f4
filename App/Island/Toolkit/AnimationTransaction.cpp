// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/AnimationTransaction.h"

namespace quillory::island {

namespace {

std::optional<Timing>& currentTiming() {
    static std::optional<Timing> timing;
    return timing;
}

} // namespace

std::optional<Timing> AnimationTransaction::current() {
    return currentTiming();
}

void AnimationTransaction::run(std::optional<Timing> timing, const std::function<void()>& change) {
    // Restored on every exit, also when `change` throws, so one failing change never leaves later ones
    // animated.
    struct Restore {
        std::optional<Timing> previous;
        ~Restore() { currentTiming() = previous; }
    } restore{currentTiming()};
    currentTiming() = timing;
    if (change) {
        change();
    }
}

} // namespace quillory::island
