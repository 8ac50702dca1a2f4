// SPDX-License-Identifier: GPL-3.0-or-later
// Two chips on a finished cut-out card, each naming the option in force ("Trimmed" or "Full canvas",
// "White" or "Transparent"); a click runs the card again with that option switched.
#pragma once

#include "AppState.h"

#include <QWidget>

namespace quillory::island {

class ChipButton;

class CutoutToggles final : public QWidget {
    Q_OBJECT
public:
    CutoutToggles(AppState& state, const Uuid& cardID, QWidget* parent = nullptr);

    [[nodiscard]] ChipButton* trimChip() const { return trim_; }
    [[nodiscard]] ChipButton* backgroundChip() const { return background_; }

    // Re-run the card with one option flipped (the padding ratio and the other option unchanged).
    void toggleTrim();
    void toggleWhiteBackground();

    // Follows the card's options.
    void sync();
    [[nodiscard]] QSize sizeHint() const override;

private:
    AppState& state_;
    Uuid cardID_;
    ChipButton* trim_;
    ChipButton* background_;
};

} // namespace quillory::island
