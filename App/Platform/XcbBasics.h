// SPDX-License-Identifier: GPL-3.0-or-later
// The xcb pieces the X11 drop classes share: Qt's own connection, replies the C library frees,
// atoms asked for together, and the events Qt hands a native event filter.
#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace quillory {

struct FreeXcbReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T> using XcbReply = std::unique_ptr<T, FreeXcbReply>;

// The GUI application's connection; null off the xcb platform (see hasX11Connection()).
[[nodiscard]] xcb_connection_t* qtXcbConnection();

// The atoms of `names`, asked for all at once and so in one round trip; XCB_NONE where the server gave none.
[[nodiscard]] std::vector<xcb_atom_t> internAtoms(xcb_connection_t* connection,
                                                  const std::vector<QByteArray>& names);

// What a native event filter was handed, when it is an xcb event of `type` (sent by a client or not);
// null otherwise.
[[nodiscard]] const xcb_generic_event_t* xcbEventOfType(const QByteArray& eventType, void* message,
                                                        std::uint8_t type);

} // namespace quillory
