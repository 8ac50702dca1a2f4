// SPDX-License-Identifier: GPL-3.0-or-later
// A small text button on a capsule: the cut-out option chips and the beautify aspect-ratio chips. A selected
// chip is filled with the palette's orange, an unselected one with the faint overlay.
#pragma once

#include "Toolkit/IslandTheme.h"

#include "Toolkit/PressableControl.h"
#include <QString>

namespace quillory::island {

class ChipButton final : public PressableControl {
    Q_OBJECT
public:
    ChipButton(double fontSize, FontWeight weight, double horizontalPadding, double verticalPadding,
               QWidget* parent = nullptr);

    [[nodiscard]] const QString& text() const { return text_; }
    void setText(const QString& text);
    [[nodiscard]] bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    void setHelp(const QString& text);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QFont font() const;

    QString text_;
    double fontSize_;
    FontWeight weight_;
    double horizontalPadding_;
    double verticalPadding_;
    bool selected_ = false;
};

} // namespace quillory::island
