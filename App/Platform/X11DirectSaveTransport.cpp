// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11DirectSaveTransport.h"

#include "DropAcceptance.h"
#include "FileURI.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

namespace quillory {
namespace {

// Saves a dropped file promise by direct save: it reads the name the source offers, writes the
// destination's URI back to the source window, asks for the selection and turns the one-letter
// answer into a reply. A sent request waits in pending_, found by the private window its answer is
// addressed to; once answered it moves to delivering_, found by its id, until a queued call runs
// the completion. offeredName only looks at the drop, while requestSave takes it from the tracker,
// so the name is read first. Cancelling works in both stages and keeps the completion from
// running.
constexpr std::uint32_t kMaxNameWords = 1024; // an offered name longer than 4 KiB is not read further

} // namespace

X11DirectSaveTransport::X11DirectSaveTransport() : connection_(tracker_.connection()) {
    // Without a connection no filter is installed and the atoms stay unset; offeredName then
    // returns nullopt and requestSave reports noAnswer.
    if (connection_ == nullptr) {
        return;
    }
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    root_ = screens.rem > 0 ? screens.data->root : XCB_NONE;
    const std::vector<xcb_atom_t> atoms =
        internAtoms(connection_, {kDirectSaveFormat, "text/plain", "QUILLORY_DIRECT_SAVE_REPLY"});
    directSave_ = atoms[0];
    textPlain_ = atoms[1];
    replyProperty_ = atoms[2];
    // The answers to our requests come through Qt's event stream.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11DirectSaveTransport::~X11DirectSaveTransport() {
    if (connection_ == nullptr) {
        return;
    }
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    // The connection is not closed here, so the windows of unanswered requests would stay on the
    // server if they were not destroyed. Their completions do not run.
    for (const Pending& request : pending_) {
        xcb_destroy_window(connection_, request.requestor);
    }
    xcb_flush(connection_);
}

// nullopt means this drop offers no direct save; an empty array means it does, but its name could
// not be read as bytes.
std::optional<QByteArray> X11DirectSaveTransport::offeredName(const QMimeData& mimeData) {
    const xcb_window_t source = tracker_.dropSource();
    if (connection_ == nullptr || source == XCB_NONE || !containsFilePromises(mimeData) ||
        !tracker_.isUnderWay(source)) {
        return std::nullopt;
    }
    // Waits for the server's reply and leaves the property in place. The limit counts four-byte
    // words, so a name of 5000 bytes comes back cut to its first 4096.
    XcbReply<xcb_get_property_reply_t> property(
        xcb_get_property_reply(connection_,
                               xcb_get_property(connection_, 0, source, directSave_,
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
    // The id is valid even when the request fails at once, so the caller can cancel the queued
    // noAnswer too.
    const RequestID id = nextID_++;
    const auto [source, time] = tracker_.takeDrop();
    if (connection_ == nullptr || source == XCB_NONE || root_ == XCB_NONE) {
        deliverLater(id, std::move(done), DirectSaveReply::noAnswer);
        return id;
    }
    const QByteArray uri = fileURIOf(destination, localHostName());
    // The URI must be in place before the conversion below is requested, because the source looks
    // there for where to save.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, source, directSave_, textPlain_, 8,
                        static_cast<std::uint32_t>(uri.size()), uri.constData());
    const xcb_window_t requestor = xcb_generate_id(connection_);
    // Each request gets its own window, since a selection answer carries no request id and is
    // matched by its requestor alone.
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, requestor, root_, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_convert_selection(connection_, requestor, tracker_.xdndSelection(), directSave_, replyProperty_,
                          time);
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
            // A cancel between queueing and this call has removed the entry, and then nothing is
            // delivered.
            const auto it = delivering_.find(id);
            if (it == delivering_.end()) {
                return;
            }
            // Moved out and erased before the call, so a completion that cancels its own id does
            // not destroy the function that is running.
            const std::function<void(DirectSaveReply)> done = std::move(it->second);
            delivering_.erase(it);
            done(reply);
        },
        Qt::QueuedConnection);
}

// An unknown or finished id is ignored. The source is not told, so it may still save the file.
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
    // A source that refuses the conversion names no property, and the reply stays noAnswer.
    if (notify.property != XCB_NONE) {
        XcbReply<xcb_get_property_reply_t> property(
            xcb_get_property_reply(connection_,
                                   xcb_get_property(connection_, 1, notify.requestor, notify.property,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 4),
                                   nullptr));
        // Only the first byte counts, and only in a property of 8-bit units: "S" gives saved,
        // while an empty property or another letter leaves noAnswer.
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
    // The id and completion are taken out first, as erasing the entry invalidates the iterator.
    const RequestID id = it->id;
    std::function<void(DirectSaveReply)> done = std::move(it->done);
    pending_.erase(it);
    deliverLater(id, std::move(done), reply);
}

bool X11DirectSaveTransport::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    const xcb_generic_event_t* event = xcbEventOfType(eventType, message, XCB_SELECTION_NOTIFY);
    if (event == nullptr) {
        return false;
    }
    const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
    // Answers to other requestors, such as Qt's own clipboard reads, must pass through untouched.
    const bool ours = std::any_of(pending_.begin(), pending_.end(), [&](const Pending& request) {
        return request.requestor == notify->requestor;
    });
    if (!ours) {
        return false;
    }
    answer(*notify);
    return true;
}

} // namespace quillory
