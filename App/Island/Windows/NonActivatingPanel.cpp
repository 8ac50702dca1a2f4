// SPDX-License-Identifier: GPL-3.0-or-later
#include "Windows/NonActivatingPanel.h"

#include "Toolkit/CompositorWatch.h"
#include "Toolkit/IslandBackground.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace quillory::island {

namespace {

Qt::WindowFlags flagsFor(NonActivatingPanel::Input input) {
    // A plain window, not a tool window: Qt marks tool windows without a parent as transient for its
    // hidden client-leader window, which window managers (mutter) reject with a warning at every show.
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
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

xcb_connection_t* x11Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name, bool onlyIfExists = false) {
    // Atoms live as long as the display: each name is asked for once (a found one; a missing one may appear).
    static std::map<std::string, xcb_atom_t, std::less<>> known;
    if (const auto found = known.find(name); found != known.end()) {
        return found->second;
    }
    const auto length = static_cast<uint16_t>(std::strlen(name));
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, onlyIfExists ? 1 : 0, length, name), nullptr);
    const xcb_atom_t result = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    if (result != XCB_ATOM_NONE) {
        known.emplace(name, result);
    }
    return result;
}

void setCardinals(xcb_connection_t* connection, xcb_window_t window, const char* name,
                  const std::vector<uint32_t>& values) {
    const xcb_atom_t property = atom(connection, name);
    if (property == XCB_ATOM_NONE) {
        return;
    }
    if (values.empty()) {
        xcb_delete_property(connection, window, property);
        return;
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_CARDINAL, 32,
                        static_cast<uint32_t>(values.size()), values.data());
}

// The rectangles of `region` in device pixels, as x, y, width, height quadruples.
std::vector<uint32_t> deviceRectangles(const QRegion& region, double ratio) {
    std::vector<uint32_t> values;
    for (const QRect& r : region) {
        const int left = qRound(r.left() * ratio);
        const int top = qRound(r.top() * ratio);
        values.push_back(static_cast<uint32_t>(std::max(0, left)));
        values.push_back(static_cast<uint32_t>(std::max(0, top)));
        values.push_back(static_cast<uint32_t>(std::max(0, qRound((r.right() + 1) * ratio) - left)));
        values.push_back(static_cast<uint32_t>(std::max(0, qRound((r.bottom() + 1) * ratio) - top)));
    }
    return values;
}

} // namespace

NonActivatingPanel::NonActivatingPanel(Input input, QWidget* parent)
    : QWidget(parent, flagsFor(input)), input_(input) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus, input != Input::keyboardWhenClicked);
    // Qt shows tooltips only in the active window, which these never are: the island's icon-only buttons
    // (pin, clear, close) would never say what they do.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // With an alpha channel whatever the compositor does now: one that starts later shows the windows
    // blended (an X window keeps its visual for life). The hot zones paint nothing; without a compositor
    // they show what lay beneath them when they came up.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    connect(&CompositorWatch::instance(), &CompositorWatch::runningChanged, this,
            [this](bool running) { compositingChanged(running); });
}

bool NonActivatingPanel::isTranslucent() const {
    return compositorRunning();
}

bool inputShapesHonoured() {
    static const bool honoured = [] {
        xcb_connection_t* connection = x11Connection();
        if (connection == nullptr) {
            return true;
        }
        // An X display inside a Wayland session is Xwayland; later versions also announce themselves with
        // an extension of that name.
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
            qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")) {
            return false;
        }
        const char name[] = "XWAYLAND";
        xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
            connection, xcb_query_extension(connection, sizeof name - 1, name), nullptr);
        const bool xwayland = reply != nullptr && reply->present != 0;
        std::free(reply);
        return !xwayland;
    }();
    return honoured;
}

void NonActivatingPanel::compositingChanged(bool) {
    update();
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

void NonActivatingPanel::reorderFront() {
    if (isVisible()) {
        raise();
    }
}

void NonActivatingPanel::setInputRegion(const QRegion& region) {
    if (region == inputRegion_) {
        return;
    }
    inputRegion_ = region;
    applyInputRegion();
}

void NonActivatingPanel::setFrameExtents(const QMargins& extents) {
    if (extents == frameExtents_) {
        return;
    }
    frameExtents_ = extents;
    applyCompositorHints();
}

void NonActivatingPanel::setBlurRegion(const QRegion& region) {
    if (region == blurRegion_) {
        return;
    }
    blurRegion_ = region;
    applyBlurRegion();
}

void NonActivatingPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown before the window is mapped: a compositor sees the hints from the first frame on.
    applyCompositorHints();
    applyBlurRegion();
    applyInputRegion();
}

void NonActivatingPanel::applyCompositorHints() {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr || windowHandle() == nullptr || !windowHandle()->handle()) {
        return;
    }
    const auto window = static_cast<xcb_window_t>(winId());
    // Qt types its tool windows as utilities, which compositors shadow like any window.
    const xcb_atom_t type = atom(connection, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dock = atom(connection, "_NET_WM_WINDOW_TYPE_DOCK");
    if (type != XCB_ATOM_NONE && dock != XCB_ATOM_NONE) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, type, XCB_ATOM_ATOM, 32, 1, &dock);
    }
    const double ratio = devicePixelRatioF();
    setCardinals(connection, window, "_GTK_FRAME_EXTENTS",
                 {static_cast<uint32_t>(qRound(frameExtents_.left() * ratio)),
                  static_cast<uint32_t>(qRound(frameExtents_.right() * ratio)),
                  static_cast<uint32_t>(qRound(frameExtents_.top() * ratio)),
                  static_cast<uint32_t>(qRound(frameExtents_.bottom() * ratio))});
    setCardinals(connection, window, "_COMPTON_SHADOW", {0});
    // These windows never take the focus (the island only when clicked), so compositors that dim inactive
    // windows (picom's sample configuration: 80 %) would always dim them, and text behind would show
    // through. A window's own opacity wins over that dimming unless the user asks otherwise.
    setCardinals(connection, window, "_NET_WM_WINDOW_OPACITY", {0xffffffffu});
    xcb_flush(connection);
}

void NonActivatingPanel::applyBlurRegion() {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr || windowHandle() == nullptr || !windowHandle()->handle()) {
        return;
    }
    // An empty value would ask for the whole window (the shadow's room included): no property instead.
    if (!blurAvailable_) {
        blurAvailable_ =
            blurBehindAvailable(); // once per window: the region changes with every animation frame
    }
    const bool blur = !blurRegion_.isEmpty() && *blurAvailable_;
    if (!blur && !blurApplied_) {
        return;
    }
    blurApplied_ = blur;
    setCardinals(connection, static_cast<xcb_window_t>(winId()), "_KDE_NET_WM_BLUR_BEHIND_REGION",
                 blur ? deviceRectangles(blurRegion_, devicePixelRatioF()) : std::vector<uint32_t>{});
    xcb_flush(connection);
}

bool blurBehindAvailable() {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr || !compositorRunning()) {
        return false;
    }
    const xcb_atom_t name = atom(connection, "_KDE_NET_WM_BLUR_BEHIND_REGION", true);
    if (name == XCB_ATOM_NONE) {
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, screen->root, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
        nullptr);
    const bool announced = reply != nullptr && reply->type != XCB_ATOM_NONE;
    std::free(reply);
    return announced;
}

void NonActivatingPanel::applyInputRegion() {
    xcb_connection_t* connection = x11Connection();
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
    xcb_flush(connection);
}

} // namespace quillory::island
