// SPDX-License-Identifier: GPL-3.0-or-later
#include "Views/ResultCardActions.h"

#include "Toolkit/IslandText.h"

namespace quillory::island {

void ResultCardActions::copyOutputs(AppState& state, const ResultCard& card, OutputFileActions* files) {
    if (files != nullptr) {
        files->copyOutputs(card.outputURLs());
    }
    state.showBanner(islandText("Copied").toStdString(), IslandBanner::Style::success,
                     AppState::kCopiedBannerDuration);
}

void ResultCardActions::revealOutputs(const ResultCard& card, OutputFileActions* files) {
    if (files != nullptr) {
        files->revealOutputs(card.outputURLs());
    }
}

void ResultCardActions::copyText(AppState& state, const QString& text) {
    state.copyText(text.toStdString());
}

void ResultCardActions::undoRenames(AppState& state, const ResultCard& card) {
    state.undoRenames(card.id());
}

void ResultCardActions::stepBack(AppState& state, const ResultCard& card) {
    state.revertToPrevious(card.id());
}

void ResultCardActions::removeOrCancel(AppState& state, const ResultCard& card) {
    if (card.state().isRunning()) {
        state.cancelCard(card.id());
    } else {
        state.removeCard(card.id());
    }
}

} // namespace quillory::island
