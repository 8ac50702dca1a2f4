// SPDX-License-Identifier: GPL-3.0-or-later
#include "PopupPicker.h"

#include "Toolkit/IslandTheme.h"
#include "Toolkit/Shapes.h"
#include "ShellMetrics.h"
#include "ShellTheme.h"

#include <QActionGroup>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace quillory::shell {
namespace {

namespace m = metrics::controls;

// Draws a pop-up button by hand and lets the user pick one of its options from a menu. A left
// click or Space, Up or Down opens the menu, and a pick goes through choose, which stores the
// index and emits activated. The painted face is smaller than the widget by ringInset on each
// side, leaving room for the focus ring, so size, menu position and painting all have to use that
// same inset.
QFont pickerFont() {
    return island::islandFont(m::kLabelFontSize, island::FontWeight::regular);
}

double ringInset() {
    return m::kFocusRingWidth + m::kFocusRingGap;
}

} // namespace

PopupPicker::PopupPicker(QStringList options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    // Focus comes by Tab and not by a click, so clicking with the mouse does not bring up the
    // focus ring.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

QString PopupPicker::currentText() const {
    // An index outside the list gives an empty text, which covers a picker without options.
    return current_ >= 0 && current_ < options_.size() ? options_.at(current_) : QString();
}

// For setting the value from code: it emits nothing, and an index out of range leaves the current
// choice as it is.
void PopupPicker::setCurrentIndex(int index) {
    if (index < 0 || index >= options_.size() || index == current_) {
        return;
    }
    current_ = index;
    update();
}

void PopupPicker::choose(int index) {
    if (index < 0 || index >= options_.size()) {
        return;
    }
    // The index is stored before the signal goes out, so a slot that reads the picker sees the new
    // choice. Picking the current option again still emits activated.
    setCurrentIndex(index);
    emit activated(index);
}

QSize PopupPicker::sizeHint() const {
    const QFontMetricsF metrics(pickerFont());
    double widest = 0;
    // Measures every option, not just the current one, so the picker keeps its width when the
    // choice changes.
    for (const QString& option : options_) {
        widest = std::max(widest, metrics.horizontalAdvance(option));
    }
    const double width =
        std::max(m::kPickerMinimumWidth, std::ceil(widest) + 2 * m::kPickerHorizontalPadding +
                                             m::kPickerChevronSpacing + m::kPickerChevronWidth);
    return {static_cast<int>(std::ceil(width + 2 * ringInset())),
            static_cast<int>(std::ceil(m::kPickerHeight + 2 * ringInset()))};
}

void PopupPicker::openMenu() {
    // exec below runs its own event loop, in which another request could arrive, so a menu that is
    // already open blocks a second one.
    if (menu_ != nullptr || options_.isEmpty()) {
        return;
    }
    QMenu menu(this);
    menu.setPalette(qtPalette(currentShellPalette()));
    menu.setFont(pickerFont());
    QActionGroup group(&menu);
    group.setExclusive(true);
    QAction* current = nullptr;
    for (int i = 0; i < options_.size(); ++i) {
        QAction* action = menu.addAction(options_.at(i));
        action->setCheckable(true);
        action->setChecked(i == current_);
        // The action carries its index, so two options with the same text still lead to the right
        // one.
        action->setData(i);
        group.addAction(action);
        if (i == current_) {
            current = action;
        }
    }
    menu_ = &menu;
    const QPointer<PopupPicker> alive(this);
    // The checked option opens over the face, the way pop-up buttons do.
    QAction* chosen =
        menu.exec(mapToGlobal(QPoint(static_cast<int>(ringInset()), static_cast<int>(ringInset()))), current);
    if (!alive) {
        return;
    }
    // Cleared before choose, so slots of activated find the picker closed and can open it again.
    menu_ = nullptr;
    if (chosen != nullptr) {
        choose(chosen->data().toInt());
    }
}

void PopupPicker::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        openMenu();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PopupPicker::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Down:
    case Qt::Key_Up:
        openMenu();
        return;
    default:
        // Keys not used here go to the base class, which lets them travel on to the parent widget.
        QWidget::keyPressEvent(event);
    }
}

void PopupPicker::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void PopupPicker::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void PopupPicker::paintEvent(QPaintEvent*) {
    const ShellPalette palette = currentShellPalette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(m::kDisabledOpacity);
    }
    const double inset = ringInset();
    const QRectF face = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    if (hasFocus()) {
        // The ring's path runs through the middle of its stroke. With a gap of 2 and a width of 3
        // it lies 3.5 outside the face and the stroke covers 2 to 5, which ends exactly at the
        // inset of 5.
        const double grow = m::kFocusRingGap + m::kFocusRingWidth / 2;
        painter.setPen(
            QPen(island::withOpacity(palette.island.accent, m::kFocusRingOpacity), m::kFocusRingWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(
            island::continuousRoundedRect(face.adjusted(-grow, -grow, grow, grow), m::kPickerRadius + grow));
    }
    const QPainterPath shape = island::continuousRoundedRect(face, m::kPickerRadius);
    if (!palette.isDark()) {
        painter.fillPath(shape, palette.controlBackground);
    }
    // An open menu counts as hovering, so the face stays lit while the pointer is over the list.
    painter.fillPath(shape, palette.overlayAt(hovered_ || menu_ != nullptr ? m::kButtonHoverFillOpacity
                                                                           : m::kButtonFillOpacity));
    painter.setPen(QPen(palette.overlayAt(m::kButtonBorderOpacity), 1));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel inwards, the one pixel line fills whole pixels inside the face instead of
    // straddling its edge.
    painter.drawPath(
        island::continuousRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), m::kPickerRadius - 0.5));

    const QRectF textRect =
        face.adjusted(m::kPickerHorizontalPadding, 0,
                      -(m::kPickerHorizontalPadding + m::kPickerChevronWidth + m::kPickerChevronSpacing), 0);
    painter.setFont(pickerFont());
    painter.setPen(palette.island.primary);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     QFontMetricsF(pickerFont()).elidedText(currentText(), Qt::ElideRight, textRect.width()));

    // Up and down chevrons: this opens a list, not an action.
    const double right = face.right() - m::kPickerHorizontalPadding;
    const double left = right - m::kPickerChevronWidth;
    const double midX = (left + right) / 2;
    const double centreY = face.center().y();
    const double halfGap = m::kPickerChevronGap / 2;
    // Two separate open strokes, with y growing downwards. For a centre of 14, a gap of 4 and a
    // height of 3, the upper one has its ends at 12 and its tip at 9, the lower one its ends at 16
    // and its tip at 19.
    QPainterPath chevrons;
    chevrons.moveTo(left, centreY - halfGap);
    chevrons.lineTo(midX, centreY - halfGap - m::kPickerChevronHeight);
    chevrons.lineTo(right, centreY - halfGap);
    chevrons.moveTo(left, centreY + halfGap);
    chevrons.lineTo(midX, centreY + halfGap + m::kPickerChevronHeight);
    chevrons.lineTo(right, centreY + halfGap);
    painter.setPen(QPen(palette.island.secondary, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevrons);
}

} // namespace quillory::shell
