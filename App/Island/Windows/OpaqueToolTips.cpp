// SPDX-License-Identifier: GPL-3.0-or-later
#include "Windows/OpaqueToolTips.h"

#include "XcbBasics.h"

#include <QEvent>
#include <QWidget>

namespace quillory::island {

// Reacts to the Show event of each top-level tooltip widget by writing an opacity property on its
// native X11 window. The filter picks the widgets and markOpaque does the X11 work, which ends
// early when there is no connection or no usable atom. The event itself is passed on either way.
OpaqueToolTips::OpaqueToolTips(QObject* application) : QObject(application) {
    application->installEventFilter(this);
}

void OpaqueToolTips::markOpaque(QWidget* window) {
    xcb_connection_t* connection = qtXcbConnection();
    if (connection == nullptr || window == nullptr) {
        return;
    }
    const std::vector<xcb_atom_t> atoms =
        internAtoms(connection, {QByteArrayLiteral("_NET_WM_WINDOW_OPACITY")});
    if (atoms.empty() || atoms.front() == XCB_ATOM_NONE) {
        return;
    }
    const std::uint32_t opaque = 0xffffffffu;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                        atoms.front(), XCB_ATOM_CARDINAL, 32, 1, &opaque);
    // xcb only queues the change until a flush; without this it could reach the server after the
    // window is mapped.
    xcb_flush(connection);
}

bool OpaqueToolTips::eventFilter(QObject* watched, QEvent* event) {
    // Sent before the window is mapped: the compositor sees the property from the first frame on.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && widget->windowType() == Qt::ToolTip) {
            markOpaque(widget);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quillory::island
