// SPDX-License-Identifier: GPL-3.0-or-later
// Where the user is in the onboarding's lesson, read from what the application really does: a file drag in
// progress, the island open during it, and a Beautify card that did not exist when the window opened (the
// lesson asks for a drop on Beautify; a drop elsewhere does not finish it).
#pragma once

#include "DropActionKind.h"
#include "Uuid.h"

#include <optional>
#include <set>
#include <vector>

namespace quillory::shell {

enum class OnboardingStep { pickUp = 0, wiggle = 1, drop = 2, done = 3 };

// A card on the island, as the lesson sees it.
struct LessonCard {
    Uuid id;
    DropActionKind action = DropActionKind::cutout;
};

// `initialCardIDs` is absent until the window has recorded the cards it found (then no card completes the
// lesson); an empty set means any Beautify card does.
[[nodiscard]] OnboardingStep onboardingStep(const std::optional<std::set<Uuid>>& initialCardIDs,
                                            const std::vector<LessonCard>& cards, bool isFileDragActive,
                                            bool isIslandShown);

// A row of the step list: done before the current step, current at it.
enum class StepRowState { upcoming, current, done };
[[nodiscard]] StepRowState stepRowState(int rowIndex, OnboardingStep step);

} // namespace quillory::shell
