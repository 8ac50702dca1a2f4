// SPDX-License-Identifier: GPL-3.0-or-later
#include "OnboardingStep.h"

#include <algorithm>

namespace quillory::shell {

OnboardingStep onboardingStep(const std::optional<std::set<Uuid>>& initialCardIDs,
                              const std::vector<Uuid>& cardIDs, bool isFileDragActive, bool isIslandShown) {
    if (initialCardIDs && std::any_of(cardIDs.begin(), cardIDs.end(),
                                      [&](const Uuid& id) { return initialCardIDs->count(id) == 0; })) {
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

StepRowState stepRowState(int rowIndex, OnboardingStep step) {
    const int current = static_cast<int>(step);
    if (rowIndex < current) {
        return StepRowState::done;
    }
    return rowIndex == current ? StepRowState::current : StepRowState::upcoming;
}

} // namespace quillory::shell
