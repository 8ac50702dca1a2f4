// SPDX-License-Identifier: GPL-3.0-or-later
#include "NonActivatingPanel.h"

#include "IslandBackground.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <vector>

namespace quillory::island {

namespace {

Qt::WindowFlags flagsFor(NonActivatingPanel::Input input) {
    // Bypassing the window manager leaves stacking to the panel itself, which is why orderFront()
    // and reorderFront() call raise().
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::BypassWindowManagerHint | Qt::NoDropShadowWindowHint;
    // The island must not refuse the focus outright: Escape and space reach it once it is clicked.
    if (input != NonActivatingPanel::Input::keyboardWhenClicked) {
        flags |= Qt::WindowDoesNotAcceptFocus;
    }
    if (input == NonActivatingPanel::Input::none) {
        flags |= Qt::WindowTransparentForInput;
    }
    return flags;
}

// Null on any platform but X11, where applyInputRegion() then does nothing. The connection belongs
// to Qt and must not be closed here.
xcb_connection_t* x11Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

} // namespace

NonActivatingPanel::NonActivatingPanel(Input input, QWidget* parent)
    : QWidget(parent, flagsFor(input)), input_(input), translucent_(compositorRunning()) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus, input != Input::keyboardWhenClicked);
    // The hot zones paint nothing; with an alpha channel a compositor that starts later still shows them
    // clear. (Without a compositor no X window can be see-through: a zone then shows as a dark hairline.)
    if (translucent_ || input == Input::pointerOnly) {
        // Has to be set before the native window exists, since an X window's alpha channel is
        // fixed when it is created.
        setAttribute(Qt::WA_TranslucentBackground);
    }
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void NonActivatingPanel::orderFront() {
    if (!isVisible()) {
        show();
    }
    raise();
}

void NonActivatingPanel::orderOut() {
    hide();
}

// Unlike orderFront(), this leaves a hidden panel hidden, so callers may use it without knowing
// whether the panel is up.
void NonActivatingPanel::reorderFront() {
    if (isVisible()) {
        raise();
    }
}

// The region is in the widget's logical pixels. An empty one means the whole window takes input,
// not that none of it does. Set before the native window exists, it is only stored, and
// showEvent() applies it.
void NonActivatingPanel::setInputRegion(const QRegion& region) {
    if (region == inputRegion_) {
        return;
    }
    inputRegion_ = region;
    applyInputRegion();
}

void NonActivatingPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applyInputRegion();
}

void NonActivatingPanel::applyInputRegion() {
    xcb_connection_t* connection = x11Connection();
    // An Input::none panel must keep the click-through shape Qt gives it: resetting the mask below
    // would make it catch the pointer.
    if (connection == nullptr || windowHandle() == nullptr || !windowHandle()->handle() ||
        input_ == Input::none) {
        return;
    }
    const auto window = static_cast<xcb_window_t>(winId());
    const double ratio = devicePixelRatioF();
    if (inputRegion_.isEmpty()) {
        // Back to the default input shape: the whole window.
        xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, window, 0, 0, XCB_NONE);
    } else {
        std::vector<xcb_rectangle_t> rectangles;
        for (const QRect& r : inputRegion_) {
            // Both edges are scaled and rounded, not the width, so neighbouring rectangles still
            // meet without gap or overlap. At ratio 1.5, logical columns 1 to 3 become device
            // columns 2 to 5, and a neighbour starting at column 4 starts at 6.
            const QRect device(
                QPoint(qRound(r.left() * ratio), qRound(r.top() * ratio)),
                QPoint(qRound((r.right() + 1) * ratio) - 1, qRound((r.bottom() + 1) * ratio) - 1));
            rectangles.push_back({static_cast<int16_t>(device.x()), static_cast<int16_t>(device.y()),
                                  static_cast<uint16_t>(device.width()),
                                  static_cast<uint16_t>(device.height())});
        }
        xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                             window, 0, 0, static_cast<uint32_t>(rectangles.size()), rectangles.data());
    }
    // xcb queues requests; without the flush the new shape could wait until something else is
    // sent.
    xcb_flush(connection);
}

} // namespace quillory::island
