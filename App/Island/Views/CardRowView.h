// SPDX-License-Identifier: GPL-3.0-or-later
// What the island holds: the shelf stack card first, then one result card per card of the app state, newest
// first. A row that scrolls sideways under the bubbles (notch and floating looks; a vertical wheel scrolls it
// too) or a column that scrolls down beside them (side look). Only the cards inside the visible part are
// painted.
//
// The row reports its content height (the tallest card plus its padding) and width (every card) to the app
// state's cardRowContentHeight and cardRowContentWidth whenever one differs by more than half a pixel from
// the value there, so the island sizes itself around it (as wide as the screen allows, the row scrolling
// beyond); the column never does.
#pragma once

#include "Views/IslandViewServices.h"
#include "Toolkit/Shapes.h"

#include "AppState.h"

#include <QPainterPath>
#include <QWidget>

#include <functional>
#include <vector>

namespace quillory::island {

class ResultCardView;
class ShelfStackCardView;

class CardRowView final : public QWidget {
    Q_OBJECT
public:
    CardRowView(AppState& state, bool vertical, IslandViewServices services, QWidget* parent = nullptr);

    [[nodiscard]] bool isVertical() const { return vertical_; }
    [[nodiscard]] ShelfStackCardView* shelfStack() const { return shelf_; }
    [[nodiscard]] const std::vector<ResultCardView*>& cards() const { return cards_; }
    [[nodiscard]] ResultCardView* cardView(const Uuid& id) const;

    // The padded content's size (all cards), and how far it is scrolled along the row's axis.
    [[nodiscard]] QSizeF contentSize() const { return content_; }
    [[nodiscard]] double scrollOffset() const { return offset_; }
    void scrollTo(double offset);
    // The ends with more cards beyond them: they fade into the island's background rather than cutting a
    // card in two.
    [[nodiscard]] FadedEnds fadedEnds() const;
    // The outline the fades are drawn within, in the row's coordinates (the island's background inside its
    // border, so the fades neither square its corners nor cover its edge); none: the whole row.
    std::function<QPainterPath()> fadeClip;

    // Follows the app state's shelf and cards and lays the cards out (also called by the root before it lays
    // the row out).
    void sync();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void relayout();
    void reportHeight();

    AppState& state_;
    bool vertical_;
    IslandViewServices services_;
    QWidget* viewport_;
    QWidget* veils_;
    ShelfStackCardView* shelf_ = nullptr;
    std::vector<ResultCardView*> cards_;
    QSizeF content_;
    double offset_ = 0;
};

} // namespace quillory::island
