// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11DirectSaveTransport.h"

#include "DropAcceptance.h"
#include "FileURI.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace quillory {
namespace {

constexpr std::uint32_t kMaxNameWords = 1024; // an offered name longer than 4 KiB is not read further

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

} // namespace

X11DirectSaveTransport::X11DirectSaveTransport() {
    const auto* x11 =
        qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    connection_ = x11 != nullptr ? x11->connection() : nullptr;
    if (connection_ == nullptr) {
        return;
    }
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    root_ = screens.rem > 0 ? screens.data->root : XCB_NONE;
    // All requests first, then all replies: one round trip instead of seven.
    const std::array<std::pair<const char*, xcb_atom_t*>, 7> atoms = {{
        {"XdndEnter", &xdndEnter_},
        {"XdndLeave", &xdndLeave_},
        {"XdndDrop", &xdndDrop_},
        {"XdndSelection", &xdndSelection_},
        {kDirectSaveFormat, &directSave_},
        {"text/plain", &textPlain_},
        {"QUILLORY_DIRECT_SAVE_REPLY", &replyProperty_},
    }};
    std::array<xcb_intern_atom_cookie_t, atoms.size()> cookies{};
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        cookies[i] = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(atoms[i].first)),
                                     atoms[i].first);
    }
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
        *atoms[i].second = reply ? reply->atom : XCB_NONE;
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11DirectSaveTransport::~X11DirectSaveTransport() {
    if (connection_ == nullptr) {
        return;
    }
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    for (const Pending& request : pending_) {
        xcb_destroy_window(connection_, request.requestor);
    }
    xcb_flush(connection_);
}

std::optional<QByteArray> X11DirectSaveTransport::offeredName(const QMimeData& mimeData) {
    if (connection_ == nullptr || dropSource_ == XCB_NONE || !containsFilePromises(mimeData)) {
        return std::nullopt;
    }
    // The XdndDrop that named this source must belong to the drag still under way: its source owns the
    // drag selection until the drop is finished.
    Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, xdndSelection_), nullptr));
    if (!owner || owner->owner != dropSource_) {
        return std::nullopt;
    }
    Reply<xcb_get_property_reply_t> property(
        xcb_get_property_reply(connection_,
                               xcb_get_property(connection_, 0, dropSource_, directSave_,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxNameWords),
                               nullptr));
    if (!property || property->format != 8) {
        return QByteArray();
    }
    const int length = xcb_get_property_value_length(property.get());
    return QByteArray(static_cast<const char*>(xcb_get_property_value(property.get())), length);
}

DirectSaveTransport::RequestID
X11DirectSaveTransport::requestSave(const std::filesystem::path& destination,
                                    std::function<void(DirectSaveReply)> done) {
    const RequestID id = nextID_++;
    const xcb_window_t source = std::exchange(dropSource_, XCB_NONE);
    const xcb_timestamp_t time = std::exchange(dropTime_, XCB_CURRENT_TIME);
    if (connection_ == nullptr || source == XCB_NONE || root_ == XCB_NONE) {
        deliverLater(id, std::move(done), DirectSaveReply::noAnswer);
        return id;
    }
    const QByteArray uri = fileURIOf(destination, localHostName());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, source, directSave_, textPlain_, 8,
                        static_cast<std::uint32_t>(uri.size()), uri.constData());
    const xcb_window_t requestor = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, requestor, root_, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_convert_selection(connection_, requestor, xdndSelection_, directSave_, replyProperty_, time);
    xcb_flush(connection_);
    pending_.push_back(Pending{id, requestor, std::move(done)});
    return id;
}

void X11DirectSaveTransport::deliverLater(RequestID id, std::function<void(DirectSaveReply)> done,
                                          DirectSaveReply reply) {
    delivering_.emplace(id, std::move(done));
    // From the event loop, not from inside Qt's event dispatch; dropped with the transport.
    QMetaObject::invokeMethod(
        &context_,
        [this, id, reply] {
            const auto it = delivering_.find(id);
            if (it == delivering_.end()) {
                return;
            }
            const std::function<void(DirectSaveReply)> done = std::move(it->second);
            delivering_.erase(it);
            done(reply);
        },
        Qt::QueuedConnection);
}

void X11DirectSaveTransport::cancel(RequestID request) {
    delivering_.erase(request);
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->id == request) {
            xcb_destroy_window(connection_, it->requestor);
            xcb_flush(connection_);
            pending_.erase(it);
            return;
        }
    }
}

void X11DirectSaveTransport::answer(const xcb_selection_notify_event_t& notify) {
    auto it = std::find_if(pending_.begin(), pending_.end(),
                           [&](const Pending& request) { return request.requestor == notify.requestor; });
    if (it == pending_.end()) {
        return;
    }
    DirectSaveReply reply = DirectSaveReply::noAnswer;
    if (notify.property != XCB_NONE) {
        Reply<xcb_get_property_reply_t> property(
            xcb_get_property_reply(connection_,
                                   xcb_get_property(connection_, 1, notify.requestor, notify.property,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 4),
                                   nullptr));
        if (property && property->format == 8 && xcb_get_property_value_length(property.get()) >= 1) {
            switch (static_cast<const char*>(xcb_get_property_value(property.get()))[0]) {
            case 'S':
                reply = DirectSaveReply::saved;
                break;
            case 'F':
                reply = DirectSaveReply::failed;
                break;
            case 'E':
                reply = DirectSaveReply::error;
                break;
            default:
                break;
            }
        }
    }
    xcb_destroy_window(connection_, it->requestor);
    xcb_flush(connection_);
    const RequestID id = it->id;
    std::function<void(DirectSaveReply)> done = std::move(it->done);
    pending_.erase(it);
    deliverLater(id, std::move(done), reply);
}

bool X11DirectSaveTransport::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (client->format != 32) {
            return false;
        }
        if (client->type == xdndDrop_) {
            dropSource_ = client->data.data32[0];
            dropTime_ = client->data.data32[2] != 0 ? client->data.data32[2] : XCB_CURRENT_TIME;
        } else if (client->type == xdndEnter_ || client->type == xdndLeave_) {
            dropSource_ = XCB_NONE;
            dropTime_ = XCB_CURRENT_TIME;
        }
        return false; // Qt handles the drag itself
    }
    case XCB_SELECTION_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
        const bool ours = std::any_of(pending_.begin(), pending_.end(), [&](const Pending& request) {
            return request.requestor == notify->requestor;
        });
        if (!ours) {
            return false;
        }
        answer(*notify);
        return true;
    }
    default:
        return false;
    }
}

} // namespace quillory
