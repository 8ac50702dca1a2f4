// SPDX-License-Identifier: GPL-3.0-or-later
// The shelf as the first card of the card row: the newest three shelved files as a tilted pile (the newest on
// top), a red "×N" badge from two entries up, a clear button, and a footer naming the one file or inviting
// a drag. Dragging the pile drags every shelved file at once.
#pragma once

#include "Views/IslandViewServices.h"
#include "Views/ThumbnailView.h"

#include "AppState.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace quillory::island {

class DragOutSourceView;
class IconButton;

class ShelfStackCardView final : public QWidget {
    Q_OBJECT
public:
    ShelfStackCardView(AppState& state, IslandViewServices services, QWidget* parent = nullptr);
    ~ShelfStackCardView() override;

    [[nodiscard]] IconButton* clearButton() const { return clear_; }
    [[nodiscard]] DragOutSourceView* dragHandle() const { return drag_; }
    // The entries drawn in the pile, bottom to top, with their tilts in degrees.
    [[nodiscard]] std::vector<std::pair<ShelfEntry, double>> pile() const;
    [[nodiscard]] QString badgeText() const;
    [[nodiscard]] QString footerText() const;
    [[nodiscard]] QRectF pileRect() const { return pile_; }

    // (i − 1) × 5°: −5°, 0°, +5° for three entries, −5° for a single one.
    [[nodiscard]] static double tilt(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();

    AppState& state_;
    IslandViewServices services_;
    IconButton* clear_;
    DragOutSourceView* drag_;
    struct Picture {
        Uuid entry;
        std::unique_ptr<ThumbnailView> view;
    };
    std::vector<Picture> pictures_;
    QRectF header_;
    QRectF pile_;
    QRectF footer_;
};

} // namespace quillory::island
