// SPDX-License-Identifier: GPL-3.0-or-later
// The direct-save protocol (XDS) as a drop target, on the application's own xcb connection. The drop tracker
// gives the window the drag comes from and the drop's time stamp (XDND tells them only in its client
// messages, which Qt does not pass on). Inside the drop event the target writes "file://<host>/<path>" to the
// source window's XdndDirectSave0 property and asks for the XdndSelection in the XdndDirectSave0 form; the
// source saves the file and answers "S", "F" or "E".
//
// The request goes out before Qt sends XdndFinished on the same connection, so the source sees it first; the
// answer is awaited without blocking the GUI thread (a private requestor window receives it, and the filter
// takes it out of Qt's event stream).
#pragma once

#include "DirectSaveTransport.h"
#include "X11DropTracker.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <xcb/xcb.h>

#include <map>
#include <vector>

namespace quillory {

class X11DirectSaveTransport final : public DirectSaveTransport, private QAbstractNativeEventFilter {
public:
    // Needs the GUI application on the xcb platform (see hasX11Connection()).
    X11DirectSaveTransport();
    ~X11DirectSaveTransport() override;
    X11DirectSaveTransport(const X11DirectSaveTransport&) = delete;
    X11DirectSaveTransport& operator=(const X11DirectSaveTransport&) = delete;

    [[nodiscard]] std::optional<QByteArray> offeredName(const QMimeData& mimeData) override;
    RequestID requestSave(const std::filesystem::path& destination,
                          std::function<void(DirectSaveReply)> done) override;
    void cancel(RequestID request) override;

private:
    struct Pending {
        RequestID id;
        xcb_window_t requestor;
        std::function<void(DirectSaveReply)> done;
    };

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void answer(const xcb_selection_notify_event_t& notify);
    void deliverLater(RequestID id, std::function<void(DirectSaveReply)> done, DirectSaveReply reply);

    // The drop being delivered: taken once by requestSave.
    X11DropTracker tracker_;
    xcb_connection_t* connection_ = nullptr; // the tracker's, Qt's
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t directSave_ = XCB_NONE;
    xcb_atom_t textPlain_ = XCB_NONE;
    xcb_atom_t replyProperty_ = XCB_NONE;

    RequestID nextID_ = 1;
    std::vector<Pending> pending_;                                         // sent, not answered yet
    std::map<RequestID, std::function<void(DirectSaveReply)>> delivering_; // answered, completion queued
    QObject context_;                                                      // queued completions die with it
};

} // namespace quillory
