// SPDX-License-Identifier: GPL-3.0-or-later
// The quick bar of a finished beautify card: a sideways-scrolling row of background swatches (the selected
// one ringed in white) and a row of aspect-ratio chips (the one in force orange) with a corner-size button
// that cycles small, medium, large. Every click runs the card again with one setting changed, also a click
// on the setting already in force.
#pragma once

#include "AppState.h"
#include "BackgroundSwatch.h"
#include "Toolkit/Shapes.h"

#include <QWidget>

#include <vector>

namespace quillory::island {

class ChipButton;
class IconButton;

// The swatches, scrolled sideways by the wheel when they are wider than the row.
class SwatchRow final : public QWidget {
    Q_OBJECT
public:
    explicit SwatchRow(QWidget* parent = nullptr);

    void setSwatches(std::vector<BackgroundSwatch> swatches);
    void setSelectedID(const std::string& id);
    [[nodiscard]] double contentWidth() const;
    [[nodiscard]] double scrollOffset() const { return offset_; }
    void scrollTo(double offset);
    // The ends with more swatches beyond them; they fade out.
    [[nodiscard]] FadedEnds fadedEnds() const;
    // The swatch under a point of the widget, if any.
    [[nodiscard]] const BackgroundSwatch* swatchAt(QPointF point) const;
    [[nodiscard]] QRectF swatchRect(std::size_t index) const;

    std::function<void(const BackgroundSwatch&)> onSelect;

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::vector<BackgroundSwatch> swatches_;
    std::string selected_;
    double offset_ = 0;
    const BackgroundSwatch* pressed_ = nullptr;
};

class BeautifyQuickBar final : public QWidget {
    Q_OBJECT
public:
    BeautifyQuickBar(AppState& state, const Uuid& cardID, QWidget* parent = nullptr);

    [[nodiscard]] SwatchRow* swatchRow() const { return swatches_; }
    [[nodiscard]] const std::vector<ChipButton*>& aspectChips() const { return aspects_; }
    [[nodiscard]] IconButton* cornerButton() const { return corner_; }

    void selectBackground(const BackgroundSwatch& swatch);
    void selectAspectRatio(BeautifyAspectRatio aspect);
    void cycleCornerRadius();
    // small → medium → large → small.
    [[nodiscard]] static CornerRadiusLevel nextCornerRadius(CornerRadiusLevel level);

    // Follows the card's configuration; lays the rows out for `width`.
    void sync();
    void setContentWidth(double width);
    [[nodiscard]] QSize sizeHint() const override;

private:
    void rerunWith(const std::function<void(BeautifyConfig&)>& change);

    AppState& state_;
    Uuid cardID_;
    double width_ = 0;
    SwatchRow* swatches_;
    std::vector<ChipButton*> aspects_;
    IconButton* corner_;
};

} // namespace quillory::island
