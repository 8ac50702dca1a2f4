// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11Connection.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QtGlobal>

#include <algorithm>

namespace quillory::x11 {

// Opens an xcb connection, caches atoms and extension data, and feeds incoming events to
// registered listeners. Once startReading() has run, a socket notifier and the event dispatcher's
// aboutToBlock signal both lead to dispatch(), which hands over one event at a time, and
// dispatchQueued() closes each batch with batchDone(). The dispatching_ flag is shared by these
// passes and removeListener(), so the list keeps its positions while it is walked. A failed
// connection leaves screen_ null, which makes root() XCB_WINDOW_NONE.
X11Connection::X11Connection(const char* displayName) {
    int screenNumber = 0;
    connection_ = xcb_connect(displayName, &screenNumber);
    if (xcb_connection_has_error(connection_)) {
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // For display ":0.1" screenNumber is 1, so the iterator advances once; if the list ends first,
    // screen_ becomes null.
    for (int i = 0; it.rem > 0 && i < screenNumber; ++i) {
        xcb_screen_next(&it);
    }
    screen_ = it.rem > 0 ? it.data : nullptr;
}

X11Connection::~X11Connection() {
    // The notifier watches the connection's descriptor, so it must go before xcb_disconnect()
    // closes it.
    delete notifier_;
    if (connection_ != nullptr) {
        xcb_disconnect(connection_);
    }
}

xcb_atom_t X11Connection::atom(const std::string& name) {
    const auto found = atoms_.find(name);
    if (found != atoms_.end()) {
        return found->second;
    }
    // This stores an entry even when the request fails, so a failed name yields XCB_ATOM_NONE from
    // then on and is not asked for again.
    internAtoms({name});
    return atoms_[name];
}

void X11Connection::internAtoms(const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, xcb_intern_atom_cookie_t>> cookies;
    for (const auto& name : names) {
        if (!atoms_.contains(name)) {
            cookies.emplace_back(
                name, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()));
        }
    }
    // Replies are collected only after all requests are out; waiting inside the first loop would
    // cost a round trip per name.
    for (const auto& [name, cookie] : cookies) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
        atoms_[name] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
}

X11Connection::Extension X11Connection::extension(xcb_extension_t* id) {
    const auto found = extensions_.find(id);
    if (found != extensions_.end()) {
        return found->second;
    }
    Extension result;
    // xcb owns this data and keeps it with the connection, so it must not be freed here.
    if (const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection_, id)) {
        result = {data->present != 0, data->major_opcode, data->first_event};
    }
    extensions_[id] = result;
    return result;
}

void X11Connection::startReading() {
    if (notifier_ != nullptr || !isValid()) {
        return;
    }
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { readSocket(); });
    // A round trip may leave events in xcb's queue without the socket becoming readable again.
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                         [this] { dispatchQueued(); });
    }
    readSocket();
}

void X11Connection::addListener(X11Listener* listener) {
    listeners_.push_back(listener);
}

void X11Connection::removeListener(X11Listener* listener) {
    // Blanking the slot instead of erasing it keeps the indices of a running pass valid; that pass
    // skips nulls and erases them at its end.
    std::replace(listeners_.begin(), listeners_.end(), listener, static_cast<X11Listener*>(nullptr));
    if (!dispatching_) {
        std::erase(listeners_, nullptr);
    }
}

void X11Connection::readSocket() {
    if (!isValid()) {
        if (notifier_ != nullptr && notifier_->isEnabled()) {
            qWarning("quillory: the X connection for the drag triggers broke; triggers stay silent");
            // A broken socket can stay readable, so the notifier would keep firing; disabling it
            // also limits the warning to one.
            notifier_->setEnabled(false);
        }
        return;
    }
    bool any = false;
    while (auto* event = xcb_poll_for_event(connection_)) {
        dispatch(event);
        any = true;
    }
    if (any) {
        dispatchQueued(); // listeners' round trips during the batch may have queued more
    }
}

void X11Connection::dispatchQueued() {
    // A listener that calls this from a callback returns at once, so passes do not nest.
    if (dispatching_ || !isValid()) {
        return;
    }
    // Listeners answer batchDone() with round trips, which can queue further events: repeat until quiet.
    for (int round = 0; round < 64; ++round) {
        bool any = false;
        while (auto* event = xcb_poll_for_queued_event(connection_)) {
            dispatch(event);
            any = true;
        }
        // Set again here because each dispatch() above cleared it on return.
        dispatching_ = true;
        for (std::size_t i = 0; i < listeners_.size(); ++i) {
            if (listeners_[i] != nullptr) {
                listeners_[i]->batchDone();
            }
        }
        dispatching_ = false;
        std::erase(listeners_, nullptr);
        if (!any) {
            break;
        }
    }
    xcb_flush(connection_);
}

void X11Connection::dispatch(xcb_generic_event_t* event) {
    // The event is freed on return, so a listener must copy whatever it wants to keep.
    Reply<xcb_generic_event_t> owned(event);
    dispatching_ = true;
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
        if (listeners_[i] != nullptr) {
            listeners_[i]->handleEvent(*event);
        }
    }
    dispatching_ = false;
    std::erase(listeners_, nullptr);
}

std::vector<std::uint32_t> X11Connection::property32(xcb_window_t window, xcb_atom_t property,
                                                     xcb_atom_t type, std::uint32_t maxItems) {
    std::vector<std::uint32_t> values;
    if (window == XCB_WINDOW_NONE || property == XCB_ATOM_NONE) {
        return values;
    }
    const auto cookie = xcb_get_property(connection_, 0, window, property, type, 0, maxItems);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, nullptr));
    if (!reply || reply->format != 32 || reply->type == XCB_ATOM_NONE) {
        return values;
    }
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes give 3 items. A property longer than maxItems is cut off
    // there.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    values.assign(data, data + std::max(count, 0));
    return values;
}

} // namespace quillory::x11
