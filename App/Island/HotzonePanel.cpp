// SPDX-License-Identifier: GPL-3.0-or-later
#include "HotzonePanel.h"

#include "DropAcceptance.h"

#include <QDragEnterEvent>
#include <QDropEvent>

namespace quillory::island {

// Notices a drag that touches a strip of the screen without taking what it carries. The view
// accepts a suitable drag on entry, reports it through onEnter, and refuses the data on release.
// The panel keeps the view stretched over its whole area through every resize.
HotzoneDropView::HotzoneDropView(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
}

void HotzoneDropView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() == nullptr || !acceptsDrag(*event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (onEnter) {
        onEnter();
    }
}

void HotzoneDropView::dragMoveEvent(QDragMoveEvent* event) {
    // The data isn't tested again: Qt sends moves only to a widget that accepted the entry.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void HotzoneDropView::dropEvent(QDropEvent* event) {
    // A zone never takes a drop; the source sees it refused.
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
}

HotzonePanel::HotzonePanel(const Hotzone& zone, const QRect& frame)
    : NonActivatingPanel(Input::pointerOnly), zone_(zone), dropView_(new HotzoneDropView(this)) {
    setAcceptDrops(true);
    setGeometry(frame);
    dropView_->setGeometry(rect());
}

void HotzonePanel::resizeEvent(QResizeEvent* event) {
    NonActivatingPanel::resizeEvent(event);
    dropView_->setGeometry(rect());
}

} // namespace quillory::island
