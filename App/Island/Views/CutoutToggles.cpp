// SPDX-License-Identifier: GPL-3.0-or-later
#include "Views/CutoutToggles.h"

#include "Toolkit/ChipButton.h"
#include "Toolkit/IslandMetrics.h"
#include "Toolkit/IslandText.h"

namespace quillory::island {

namespace {

// Two chips display and flip the cut-out options of one card. The card is looked up by its id each
// time instead of being held, so once it is gone sync and both toggles simply do nothing. A click
// leaves the chips as they are and asks the app state for a rerun with changed options; the texts
// follow when the card signals cutoutOptionsChanged.
ChipButton* makeChip(QWidget* parent) {
    return new ChipButton(options::kCutoutChipFontSize, FontWeight::medium,
                          options::kCutoutChipHorizontalPadding, options::kCutoutChipVerticalPadding, parent);
}

} // namespace

CutoutToggles::CutoutToggles(AppState& state, const Uuid& cardID, QWidget* parent)
    : QWidget(parent), state_(state), cardID_(cardID), trim_(makeChip(this)), background_(makeChip(this)) {
    setAttribute(Qt::WA_NoSystemBackground);
    connect(trim_, &ChipButton::clicked, this, &CutoutToggles::toggleTrim);
    connect(background_, &ChipButton::clicked, this, &CutoutToggles::toggleWhiteBackground);
    if (const QPointer<ResultCard> card = state_.card(cardID_)) {
        connect(card, &ResultCard::cutoutOptionsChanged, this, &CutoutToggles::sync);
    }
    sync();
}

void CutoutToggles::sync() {
    const QPointer<ResultCard> card = state_.card(cardID_);
    if (card.isNull()) {
        return;
    }
    const CutoutOptions& options = card->cutoutOptions();
    trim_->setText(options.trimTransparentEdges ? islandText("Trimmed") : islandText("Full canvas"));
    background_->setText(options.solidWhiteBackground ? islandText("White") : islandText("Transparent"));
    trim_->move(0, 0);
    // Placed from the first chip's current width, so it comes after the texts are set and is
    // repeated on every sync.
    background_->move(trim_->width() + static_cast<int>(options::kCutoutChipSpacing), 0);
    resize(sizeHint());
}

QSize CutoutToggles::sizeHint() const {
    // Read from the chips as they stand: widths and the gap add up, while the taller chip gives
    // the height.
    return {trim_->width() + static_cast<int>(options::kCutoutChipSpacing) + background_->width(),
            std::max(trim_->height(), background_->height())};
}

void CutoutToggles::toggleTrim() {
    const QPointer<ResultCard> card = state_.card(cardID_);
    if (card.isNull()) {
        return;
    }
    // A copy, so the card's own options are untouched here and the fields not flipped go into the
    // rerun unchanged.
    CutoutOptions options = card->cutoutOptions();
    options.trimTransparentEdges = !options.trimTransparentEdges;
    state_.rerun(cardID_, options, std::nullopt);
}

void CutoutToggles::toggleWhiteBackground() {
    const QPointer<ResultCard> card = state_.card(cardID_);
    if (card.isNull()) {
        return;
    }
    CutoutOptions options = card->cutoutOptions();
    options.solidWhiteBackground = !options.solidWhiteBackground;
    state_.rerun(cardID_, options, std::nullopt);
}

} // namespace quillory::island
