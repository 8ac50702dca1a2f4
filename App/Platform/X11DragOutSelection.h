// SPDX-License-Identifier: GPL-3.0-or-later
// Answers requests for the XDND selection while a drag of results may be asked for its data, whatever the
// request's time stamp.
//
// Qt's X11 drag source answers a request only when it is stamped with the drag's own time (or names a drop
// it finished), and never answers TARGETS. Under XWayland the compositor carries an X11 drag over to Wayland
// programs: it asks the source for TARGETS, with a time stamp a few milliseconds later than the drag's, to
// learn the types, and then for the data of the type the Wayland program chose. Refused, it ends the drop
// without data (the program gets 0 bytes; some file managers crash on such drops). Other X11 programs read
// the same bytes from Qt or from here, so for them nothing changes.
//
// Only requests for XdndSelection are touched, only while the mime data of the last drag of results exists
// (the drag owns it and Qt drops it once the target has finished with it), and only TARGETS and the types
// that data offers: any other request goes on to Qt as before.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QString>

#include <xcb/xcb.h>

#include <vector>

class QMimeData;

namespace quillory {

class X11DragOutSelection final : private QAbstractNativeEventFilter {
public:
    // Needs the GUI application on the xcb platform (see hasX11Connection()).
    X11DragOutSelection();
    ~X11DragOutSelection() override;
    X11DragOutSelection(const X11DragOutSelection&) = delete;
    X11DragOutSelection& operator=(const X11DragOutSelection&) = delete;

    // From now on, requests for the drag selection are answered from `data`, the mime data of the drag of
    // results about to start, for as long as it exists; replaces the data of an earlier drag.
    void serve(const QMimeData* data);

private:
    // A type the data offer, as its atom and its name.
    struct Offered {
        xcb_atom_t atom;
        QString format;
    };

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    xcb_connection_t* connection_ = nullptr;
    xcb_atom_t xdndSelection_ = XCB_NONE;
    xcb_atom_t targets_ = XCB_NONE;
    QPointer<const QMimeData> data_;
    std::vector<Offered> offered_; // in the data's order, which TARGETS keeps
};

} // namespace quillory
