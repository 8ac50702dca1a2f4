// SPDX-License-Identifier: GPL-3.0-or-later
#include "Toolkit/CompositorWatch.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

namespace quillory::island {

namespace {

// Tracks whether a client owns the compositor selection of the X screen and signals when that
// changes. The constructor looks up the selection's atom, subscribes to XFixes notices, installs
// the object as a native event filter and then asks for the present owner. From there
// nativeEventFilter keeps running_ current. All X requests go over Qt's own connection, so notices
// arrive through Qt's event loop; on other platforms the constructor stops early and running_
// keeps its default.
xcb_connection_t* x11Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

} // namespace

CompositorWatch& CompositorWatch::instance() {
    // Lives as long as the application (a child of it): its filter goes with it.
    static QPointer<CompositorWatch> watch;
    // The QPointer turns null when the application deletes the watch, so no dangling pointer is
    // handed out.
    if (watch.isNull()) {
        watch = new CompositorWatch();
    }
    return *watch;
}

CompositorWatch::CompositorWatch() : QObject(QCoreApplication::instance()) {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        return;
    }
    // The screen number is the part after the dot in DISPLAY (":0.1"); 0 for the usual single X screen.
    int screen = 0;
    const QByteArray display = qgetenv("DISPLAY");
    // Only a dot after the colon counts, since a host name may hold dots too: ":0.1" gives 1,
    // "a.b:0" stays at 0.
    if (const int dot = display.lastIndexOf('.'); dot > display.lastIndexOf(':')) {
        screen = display.mid(dot + 1).toInt();
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData()),
        nullptr);
    if (atom == nullptr) {
        running_ = false;
        return;
    }
    selection_ = atom->atom;
    // Replies from xcb are allocated with malloc and belong to the caller.
    std::free(atom);

    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (xfixes != nullptr && xfixes->present != 0) {
        // XFixes expects a client to announce its version before other requests; the answer itself
        // isn't needed.
        std::free(xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 5, 0),
                                                 nullptr));
        // The server assigns extension event codes at run time, so the filter has to compare
        // against this base.
        xfixesEvent_ = xfixes->first_event;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_xfixes_select_selection_input(connection, root, selection_,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(connection);
        QCoreApplication::instance()->installNativeEventFilter(this);
        watching_ = true;
    }
    // Asked after the selection is watched: a change in between is both seen and reported.
    running_ = askOwner();
}

CompositorWatch::~CompositorWatch() {
    // The watch can be destroyed during application teardown, when instance() is already null.
    if (watching_ && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

bool CompositorWatch::askOwner() const {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr || selection_ == 0) {
        return false;
    }
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection_), nullptr);
    // A failed request counts as no compositor; freeing a null reply is harmless.
    const bool running = owner != nullptr && owner->owner != XCB_NONE;
    std::free(owner);
    return running;
}

bool CompositorWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || message == nullptr) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off.
    if ((event->response_type & 0x7f) != xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
        return false;
    }
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (notify->selection != selection_) {
        return false;
    }
    const bool running = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
                         notify->owner != XCB_NONE;
    // A handover straight from one owner to another leaves the value true and emits nothing.
    if (running != running_) {
        running_ = running;
        emit runningChanged(running_);
    }
    return false; // others may watch the selection too
}

} // namespace quillory::island
