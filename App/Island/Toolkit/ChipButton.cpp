// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/ChipButton.h"

#include "Toolkit/IslandMetrics.h"
#include "Toolkit/IslandPaletteScope.h"
#include "Toolkit/IslandText.h"
#include "Toolkit/Shapes.h"

#include <QPainter>

#include <cmath>

namespace quillory::island {

// Draws a label on a capsule whose size follows the text and whose colours follow its state.
// setText measures and fixes the widget's size, while setSelected only asks for a repaint;
// paintEvent combines the selection with the hover and press state kept by PressableControl.
// Measuring and painting both go through font(), so the label fits the size computed for it.
ChipButton::ChipButton(double fontSize, FontWeight weight, double horizontalPadding, double verticalPadding,
                       QWidget* parent)
    : PressableControl(parent), fontSize_(fontSize), weight_(weight), horizontalPadding_(horizontalPadding),
      verticalPadding_(verticalPadding) {}

QFont ChipButton::font() const {
    return islandFont(fontSize_, weight_);
}

void ChipButton::setText(const QString& text) {
    // The text starts empty, so setting an empty text on a new chip returns here and fixes no
    // size.
    if (text == text_) {
        return;
    }
    text_ = text;
    setAccessibleName(text);
    setFixedSize(sizeHint());
    update();
}

void ChipButton::setSelected(bool selected) {
    if (selected == selected_) {
        return;
    }
    selected_ = selected;
    update();
}

void ChipButton::setHelp(const QString& text) {
    setToolTip(text);
}

QSize ChipButton::sizeHint() const {
    const QFont f = font();
    // Rounding up keeps the last fraction of a pixel: 46.2 becomes 47.
    return {static_cast<int>(std::ceil(textWidth(text_, f) + 2 * horizontalPadding_)),
            static_cast<int>(std::ceil(lineHeight(f) + 2 * verticalPadding_))};
}

void ChipButton::paintEvent(QPaintEvent*) {
    const IslandPalette palette = islandPaletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Hovering strengthens only the unselected fill; pressing dims the label in both states.
    painter.setBrush(selected_ ? palette.orange
                               : palette.overlayAt(options::kChipFillOpacity +
                                                   (isHovered() ? controls::kHoverCircleBoost : 0)));
    painter.drawPath(capsulePath(QRectF(rect())));
    const QColor label = selected_ ? inkOnAccent() : palette.primary;
    const QColor ink = isPressed() ? withOpacity(label, controls::kPressedOpacity) : label;
    drawTextLine(painter, text_, QRectF(rect()), font(), ink, Qt::AlignHCenter);
}

} // namespace quillory::island
