// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11DragOutSelection.h"

#include "DebugLog.h"
#include "XcbBasics.h"

#include <QCoreApplication>
#include <QMimeData>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace quillory {
namespace {

// The bytes of a ChangeProperty request before its data.
constexpr std::uint64_t kChangePropertyHeaderBytes = 24;

} // namespace

// Without an xcb connection the filter is not installed, so no request is answered here and serve
// only stores its pointer.
X11DragOutSelection::X11DragOutSelection() {
    connection_ = qtXcbConnection();
    if (connection_ == nullptr) {
        return;
    }
    const std::vector<xcb_atom_t> atoms = internAtoms(connection_, {"XdndSelection", "TARGETS"});
    xdndSelection_ = atoms[0];
    targets_ = atoms[1];
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11DragOutSelection::~X11DragOutSelection() {
    if (connection_ != nullptr && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

// Turns the data's type names into atoms up front, so the filter can match a request by comparing
// numbers. The old list is cleared before the early return, so types of an earlier drag are not
// matched against the new data; passing null ends the serving.
void X11DragOutSelection::serve(const QMimeData* data) {
    data_ = data;
    offered_.clear();
    if (connection_ == nullptr || data == nullptr) {
        return;
    }
    // All requests first, then all replies: one round trip, as the drag starts.
    const QStringList formats = data->formats();
    std::vector<QByteArray> names;
    for (const QString& format : formats) {
        names.push_back(format.toLatin1());
    }
    const std::vector<xcb_atom_t> atoms = internAtoms(connection_, names);
    for (qsizetype i = 0; i < formats.size(); ++i) {
        // Replies come in the order of the names, so one index serves both lists. A type whose
        // atom could not be had is left out, and TARGETS does not list it.
        if (atoms[static_cast<std::size_t>(i)] != XCB_NONE) {
            offered_.push_back(Offered{atoms[static_cast<std::size_t>(i)], formats[i]});
        }
    }
}

bool X11DragOutSelection::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // The guarded pointer becomes null when the drag's data is destroyed. Checking it first hands
    // later requests to Qt, although offered_ still holds the old atoms.
    const xcb_generic_event_t* event =
        data_.isNull() ? nullptr : xcbEventOfType(eventType, message, XCB_SELECTION_REQUEST);
    if (event == nullptr) {
        return false;
    }
    const auto& request = *reinterpret_cast<const xcb_selection_request_event_t*>(event);
    // The second test matters when the atom could not be had: a request whose selection is also
    // zero would otherwise match.
    if (request.selection != xdndSelection_ || xdndSelection_ == XCB_NONE) {
        return false;
    }
    const bool targets = request.target == targets_;
    // For a TARGETS request this may be the end iterator, so it is dereferenced below only when
    // targets is false.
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
        // The list starts with TARGETS itself: two offered types give three atoms, and the length
        // passed on counts these 32-bit items, not bytes.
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
        // The server's maximum is in four-byte units: 65535 units are 262140 bytes, which leaves
        // 262116 for the data after the header. The product is taken in 64 bits because a large
        // maximum times four could overflow 32.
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
    // The requestor waits for this event whether it was answered or refused. It follows the
    // property change on the same connection, so the data is in place when the requestor learns of
    // it.
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    // No property tells the requestor that the conversion was refused.
    notify.property = answered ? property : XCB_NONE;
    xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    // Without the flush the answer could sit in the output buffer while the receiver waits.
    xcb_flush(connection_);
    // Refusals are also kept from Qt, so that the requestor does not get a second answer to the
    // same request.
    return true;
}

} // namespace quillory
