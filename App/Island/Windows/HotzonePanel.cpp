// SPDX-License-Identifier: GPL-3.0-or-later
#include "Windows/HotzonePanel.h"

#include "DropAcceptance.h"
#include "Toolkit/IslandBackground.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace quillory::island {

// Turns an accepted drag over a thin strip into a callback, and keeps the strip looking like the
// screen beneath it. A child view covering the whole panel gets the drag events: entering with
// acceptable data runs onEnter, moving keeps the copy action, and dropping is refused. The panel
// does the painting: each show takes a fresh picture of the root window where one is needed, and
// painting draws it or, if there is none, nothing.
HotzoneDropView::HotzoneDropView(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
}

// Data that fails acceptsDrag is ignored before onEnter can run. Otherwise the action is forced to
// copy, so a source proposing a move still gets the copy cursor.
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

// The view is placed by hand, without a layout, so it must follow each resize or part of the strip
// would stop noticing drags.
void HotzonePanel::resizeEvent(QResizeEvent* event) {
    NonActivatingPanel::resizeEvent(event);
    dropView_->setGeometry(rect());
}

void HotzonePanel::showEvent(QShowEvent* event) {
    // Before the window is mapped: the screen still shows what lies beneath it.
    captureBackdrop();
    NonActivatingPanel::showEvent(event);
}

void HotzonePanel::paintEvent(QPaintEvent*) {
    if (backdrop_.isNull()) {
        return; // clear: the compositor shows what lies beneath
    }
    QPainter painter(this);
    painter.drawImage(QRectF(rect()), backdrop_);
}

// Clearing the old picture first means every early return or failed request leaves a null image,
// which paintEvent treats as nothing to draw.
void HotzonePanel::captureBackdrop() {
    backdrop_ = QImage();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || compositorRunning()) {
        return;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) {
        return;
    }
    // The window's rectangle in the root window's pixels, as the server has it.
    const auto window = static_cast<xcb_window_t>(winId());
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, screen->root, 0, 0), nullptr);
    xcb_get_image_reply_t* image = nullptr;
    // The image request needs both replies, so a non-null image below implies a valid geometry.
    if (geometry != nullptr && origin != nullptr && geometry->width > 0 && geometry->height > 0) {
        image = xcb_get_image_reply(connection,
                                    xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                                                  origin->dst_x, origin->dst_y, geometry->width,
                                                  geometry->height, ~0u),
                                    nullptr);
    }
    // Only the usual true-colour root (24 bits in 32-bit pixels, the byte order of this machine) is read;
    // anything else keeps the strip plain.
    if (image != nullptr && image->depth == 24 && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST &&
        xcb_get_image_data_length(image) >= 4 * geometry->width * geometry->height) {
        QImage copy(geometry->width, geometry->height, QImage::Format_RGB32);
        for (int y = 0; y < geometry->height; ++y) {
            std::memcpy(copy.scanLine(y), xcb_get_image_data(image) + 4 * y * geometry->width,
                        4 * static_cast<std::size_t>(geometry->width));
        }
        // The copy is in device pixels: at ratio 2, 800 by 4 pixels cover a 400 by 2 strip.
        copy.setDevicePixelRatio(devicePixelRatioF());
        backdrop_ = std::move(copy);
    }
    // The replies are the caller's to free, and null ones are harmless here; backdrop_ holds its
    // own pixels.
    std::free(image);
    std::free(origin);
    std::free(geometry);
}

} // namespace quillory::island
