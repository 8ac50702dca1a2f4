// SPDX-License-Identifier: GPL-3.0-or-later
#include "XcbBasics.h"

#include <QGuiApplication>

namespace quillory {

// Gives the X11 drop classes Qt's xcb connection, atoms looked up in a batch, and a typed view of
// native events.
xcb_connection_t* qtXcbConnection() {
    const auto* x11 =
        qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

std::vector<xcb_atom_t> internAtoms(xcb_connection_t* connection, const std::vector<QByteArray>& names) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const QByteArray& name : names) {
        // The 0 asks the server to create an atom that does not exist yet, rather than answer with
        // none.
        cookies.push_back(
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.constData()));
    }
    std::vector<xcb_atom_t> atoms;
    // Replies are read in the order of the requests, and a failed one still adds XCB_NONE, so
    // atoms[i] belongs to names[i] and callers can index by position.
    for (const auto cookie : cookies) {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
        atoms.push_back(reply ? reply->atom : XCB_NONE);
    }
    return atoms;
}

const xcb_generic_event_t* xcbEventOfType(const QByteArray& eventType, void* message, std::uint8_t type) {
    if (eventType != "xcb_generic_event_t") {
        return nullptr;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by a client, as XDND's messages are. Without the mask 0xa1
    // would not match XCB_CLIENT_MESSAGE, which is 0x21.
    return (event->response_type & 0x7f) == type ? event : nullptr;
}

} // namespace quillory
