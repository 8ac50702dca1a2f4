// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/PressableControl.h"

#include <QMouseEvent>

namespace quillory::island {

// A left press sets pressed_, and the left release that follows clears it and emits clicked if the
// pointer is still inside. Hover and press changes call update(), so a subclass's painting can
// read both states.
PressableControl::PressableControl(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

void PressableControl::click() {
    emit clicked();
}

void PressableControl::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void PressableControl::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void PressableControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = true;
    update();
}

void PressableControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        event->ignore();
        return;
    }
    pressed_ = false;
    update();
    // The widget that took the press also receives the release when the pointer has left it, so
    // dragging off before letting go cancels the click.
    if (rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

} // namespace quillory::island
