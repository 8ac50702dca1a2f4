// SPDX-License-Identifier: GPL-3.0-or-later
#include "OnboardingStep.h"

#include <algorithm>

namespace quillory::shell {

// Worked out afresh from the arguments on each call, with the furthest step tested first: a
// finished card wins even during another drag, and a drag that ends without a new card falls back
// to pickUp.
OnboardingStep onboardingStep(const std::optional<std::set<Uuid>>& initialCardIDs,
                              const std::vector<LessonCard>& cards, bool isFileDragActive,
                              bool isIslandShown) {
    // Without a starting set no card counts as new. With the set {A}, a beautify card B ends the
    // lesson while A doesn't; an empty set lets any beautify card end it.
    if (initialCardIDs && std::any_of(cards.begin(), cards.end(), [&](const LessonCard& card) {
            return card.action == DropActionKind::beautify && initialCardIDs->count(card.id) == 0;
        })) {
        return OnboardingStep::done;
    }
    if (isFileDragActive && isIslandShown) {
        return OnboardingStep::drop;
    }
    if (isFileDragActive) {
        return OnboardingStep::wiggle;
    }
    return OnboardingStep::pickUp;
}

// Compares the row with the step's numeric value, so the enumerators must stay in row order: at
// value 1, row 0 is done, row 1 current and row 2 upcoming.
StepRowState stepRowState(int rowIndex, OnboardingStep step) {
    const int current = static_cast<int>(step);
    if (rowIndex < current) {
        return StepRowState::done;
    }
    return rowIndex == current ? StepRowState::current : StepRowState::upcoming;
}

} // namespace quillory::shell
