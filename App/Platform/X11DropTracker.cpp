// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11DropTracker.h"

#include <QCoreApplication>

#include <utility>

namespace quillory {

// Listens to the client messages on Qt's xcb connection and keeps the source window and time stamp
// of an XdndDrop until takeDrop() empties the note or the next XdndEnter or XdndLeave clears it.
// The atoms are looked up before the filter is installed, as nativeEventFilter() compares message
// types with them. isUnderWay() goes by the selection's owner on the server, not by the note.
// Without an xcb connection no filter is installed and the note stays empty.
X11DropTracker::X11DropTracker() : connection_(qtXcbConnection()) {
    if (connection_ == nullptr) {
        return;
    }
    const std::vector<xcb_atom_t> atoms =
        internAtoms(connection_, {"XdndEnter", "XdndLeave", "XdndDrop", "XdndSelection"});
    xdndEnter_ = atoms[0];
    xdndLeave_ = atoms[1];
    xdndDrop_ = atoms[2];
    xdndSelection_ = atoms[3];
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11DropTracker::~X11DropTracker() {
    // The application may already be gone when the tracker is destroyed; there is then nothing to
    // remove the filter from.
    if (connection_ != nullptr && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

X11DropTracker::Drop X11DropTracker::takeDrop() { return std::exchange(drop_, Drop{}); }

xcb_window_t X11DropTracker::selectionOwner() const {
    if (connection_ == nullptr) {
        return XCB_NONE;
    }
    // Waits for a round trip to the server; a request that fails gives a null reply and counts as
    // no owner.
    XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, xdndSelection_), nullptr));
    return owner ? owner->owner : XCB_NONE;
}

bool X11DropTracker::isUnderWay(xcb_window_t source) const {
    // The test for XCB_NONE keeps an absent source from matching an absent owner, which would pass
    // as a drag under way.
    return source != XCB_NONE && selectionOwner() == source;
}

bool X11DropTracker::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    const xcb_generic_event_t* event = xcbEventOfType(eventType, message, XCB_CLIENT_MESSAGE);
    if (event == nullptr) {
        return false;
    }
    const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (client->format != 32) {
        return false;
    }
    if (client->type == xdndDrop_) {
        // In an XdndDrop the first data word is the source's window and the third the time stamp.
        drop_.source = client->data.data32[0];
        drop_.time = client->data.data32[2] != 0 ? client->data.data32[2] : XCB_CURRENT_TIME;
    } else if (client->type == xdndEnter_ || client->type == xdndLeave_) {
        drop_ = Drop{};
    }
    return false; // Qt handles the drag itself
}

} // namespace quillory
