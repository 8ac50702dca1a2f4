// SPDX-License-Identifier: GPL-3.0-or-later
#include "Views/HubToolbar.h"

#include "Toolkit/IconButton.h"
#include "Toolkit/IslandMetrics.h"
#include "Toolkit/IslandText.h"

#include <cmath>

namespace quillory::island {

// Lays out a row of three icon buttons that act on the app state and are redrawn from it. Pin and
// clear call the state directly, while hide goes out through onClose, which may be empty. Changes
// to pinning, shelf or cards return as signals to sync, which settles symbol, visibility,
// positions and size in one pass.
HubToolbar::HubToolbar(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state),
      pin_(new IconButton(QStringLiteral("pin"), toolbar::kButtonSize, toolbar::kSymbolSize,
                          toolbar::kCircleOpacity, this)),
      clear_(new IconButton(QStringLiteral("trash"), toolbar::kButtonSize, toolbar::kSymbolSize,
                            toolbar::kCircleOpacity, this)),
      hide_(new IconButton(QStringLiteral("xmark"), toolbar::kButtonSize, toolbar::kSymbolSize,
                           toolbar::kCircleOpacity, this)) {
    setAttribute(Qt::WA_NoSystemBackground);
    pin_->setHelp(islandText("Keep the island open"));
    clear_->setHelp(islandText("Clear the island"));
    hide_->setHelp(islandText("Hide"));
    connect(pin_, &IconButton::clicked, this, [this] { state_.togglePin(); });
    connect(clear_, &IconButton::clicked, this, [this] { state_.clearIsland(); });
    connect(hide_, &IconButton::clicked, this, [this] {
        if (onClose) {
            onClose();
        }
    });
    connect(&state_, &AppState::isPinnedChanged, this, &HubToolbar::sync);
    connect(&state_, &AppState::shelfChanged, this, &HubToolbar::sync);
    connect(&state_, &AppState::cardsChanged, this, &HubToolbar::sync);
    sync();
}

void HubToolbar::sync() {
    const bool content = !state_.shelf().empty() || state_.cardCount() > 0;
    pin_->setSymbol(state_.isPinned() ? QStringLiteral("pin.fill") : QStringLiteral("pin"));
    pin_->setVisible(content);
    clear_->setVisible(content);
    double x = 0;
    for (IconButton* button : {pin_, clear_, hide_}) {
        // isHidden rather than isVisible: before the toolbar itself is shown no button is visible,
        // yet the row must already be laid out.
        if (button->isHidden()) {
            continue;
        }
        button->move(static_cast<int>(x), 0);
        x += toolbar::kButtonSize + toolbar::kSpacing;
    }
    // Comes last because sizeHint reads the visibility set above.
    resize(sizeHint());
}

QSize HubToolbar::sizeHint() const {
    // Pin and clear are shown and hidden together, so pin answers for both. One button has no gap,
    // three have two: at size 20 and spacing 5 that is 20 or 70 wide.
    const int count = pin_->isHidden() ? 1 : 3;
    const double width = count * toolbar::kButtonSize + (count - 1) * toolbar::kSpacing;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(toolbar::kButtonSize))};
}

} // namespace quillory::island
