// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11DragOutSelection.h"

#include "DebugLog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace quillory {
namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// The bytes of a ChangeProperty request before its data.
constexpr std::uint64_t kChangePropertyHeaderBytes = 24;

xcb_atom_t internAtom(xcb_connection_t* connection, const QByteArray& name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.constData()),
        nullptr));
    return reply ? reply->atom : XCB_NONE;
}

} // namespace

X11DragOutSelection::X11DragOutSelection() {
    const auto* x11 =
        qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    connection_ = x11 != nullptr ? x11->connection() : nullptr;
    if (connection_ == nullptr) {
        return;
    }
    xdndSelection_ = internAtom(connection_, "XdndSelection");
    targets_ = internAtom(connection_, "TARGETS");
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11DragOutSelection::~X11DragOutSelection() {
    if (connection_ != nullptr && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

void X11DragOutSelection::serve(const QMimeData* data) {
    data_ = data;
    offered_.clear();
    if (connection_ == nullptr || data == nullptr) {
        return;
    }
    // All requests first, then all replies: one round trip, as the drag starts.
    const QStringList formats = data->formats();
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const QString& format : formats) {
        const QByteArray name = format.toLatin1();
        cookies.push_back(
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.constData()));
    }
    for (qsizetype i = 0; i < formats.size(); ++i) {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection_, cookies[static_cast<std::size_t>(i)], nullptr));
        if (reply && reply->atom != XCB_NONE) {
            offered_.push_back(Offered{reply->atom, formats[i]});
        }
    }
}

bool X11DragOutSelection::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (data_.isNull() || eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) {
        return false;
    }
    const auto& request = *reinterpret_cast<const xcb_selection_request_event_t*>(event);
    if (request.selection != xdndSelection_ || xdndSelection_ == XCB_NONE) {
        return false;
    }
    const bool targets = request.target == targets_;
    const auto offered = std::find_if(offered_.begin(), offered_.end(),
                                      [&](const Offered& o) { return o.atom == request.target; });
    if (!targets && offered == offered_.end()) {
        if (DebugLog::enabled()) {
            DebugLog::write("drag-out", "left to Qt: a request for type atom " +
                                            std::to_string(request.target) + " at " +
                                            std::to_string(request.time));
        }
        return false; // Qt answers or refuses it, as without this filter
    }
    // Requestors of the oldest kind name no property: the target stands for it.
    const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
    bool answered = false;
    if (targets) {
        std::vector<xcb_atom_t> atoms{targets_};
        for (const Offered& o : offered_) {
            atoms.push_back(o.atom);
        }
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM,
                            32, static_cast<std::uint32_t>(atoms.size()), atoms.data());
        answered = true;
    } else {
        // An empty answer (a picture not made yet) is refused, so the receiver takes another type; data too
        // large for one request would close the connection, and this source sends nothing incrementally.
        const QByteArray bytes = data_->data(offered->format);
        const std::uint64_t limit =
            std::uint64_t{xcb_get_maximum_request_length(connection_)} * 4 - kChangePropertyHeaderBytes;
        if (!bytes.isEmpty() && static_cast<std::uint64_t>(bytes.size()) <= limit) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                request.target, 8, static_cast<std::uint32_t>(bytes.size()),
                                bytes.constData());
            answered = true;
        }
    }
    if (DebugLog::enabled()) {
        DebugLog::write("drag-out", std::string(answered ? "answered " : "refused ") +
                                        (targets ? std::string("TARGETS") : offered->format.toStdString()) +
                                        " at " + std::to_string(request.time) + " for window " +
                                        std::to_string(request.requestor));
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = answered ? property : XCB_NONE;
    xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(connection_);
    return true;
}

} // namespace quillory
