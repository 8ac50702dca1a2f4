// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtScreenSnapshotProvider.h"

#include "ScreenGeometryDetector.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace quillory::x11 {

namespace {

// Qt keeps a scaled screen's top-left corner in X pixels and divides its size by the pixel ratio.
QRect nativeGeometry(const QScreen* screen) {
    // The size is rounded to whole pixels because rebuild() matches it for exact equality against
    // the monitor rectangles read over X. At ratio 2, a 1280x720 screen with its corner at (1920,
    // 0) becomes 2560x1440 at the same corner.
    const QRect g = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    return {g.topLeft(), QSize(int(std::lround(g.width() * ratio)), int(std::lround(g.height() * ratio)))};
}

// The reverse of nativeGeometry(): only the distance from the screen's corner is divided, since
// the corner is the same in both systems. On that screen, native (1920, 64) sized 2560x1376
// becomes (1920, 32) sized 1280x688.
QRectF logicalFromNative(const QScreen* screen, const QRect& native) {
    const QPointF origin = screen->geometry().topLeft();
    const qreal ratio = screen->devicePixelRatio();
    return {origin + (QPointF(native.topLeft()) - origin) / ratio, QSizeF(native.size()) / ratio};
}

} // namespace

QtScreenSnapshotProvider::QtScreenSnapshotProvider(X11Connection* connection) : x_(connection) {
    rebuildTimer_.setSingleShot(true);
    rebuildTimer_.setInterval(50); // docks and monitors often change in several steps
    QObject::connect(&rebuildTimer_, &QTimer::timeout, this, [this] { rebuild(); });
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        scheduleRebuild();
    });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { scheduleRebuild(); });
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this] { scheduleRebuild(); });
    for (QScreen* screen : QGuiApplication::screens()) {
        watchScreen(screen);
    }
    // Without a valid connection workAreas_ stays empty, which tells rebuild() and the destructor
    // to leave X alone.
    if (x_ != nullptr && x_->isValid()) {
        workAreas_.emplace(*x_);
        x_->internAtoms({"_NET_CLIENT_LIST", "_NET_WORKAREA", "_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT"});
        clientList_ = x_->atom("_NET_CLIENT_LIST");
        workArea_ = x_->atom("_NET_WORKAREA");
        strutPartial_ = x_->atom("_NET_WM_STRUT_PARTIAL");
        strut_ = x_->atom("_NET_WM_STRUT");
        const std::uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Without this mask the server sends no property changes for the root window. Setting a
        // mask replaces the one this connection had there, so any further root event must be added
        // to the same value.
        xcb_change_window_attributes(x_->get(), x_->root(), XCB_CW_EVENT_MASK, &propertyChanges);
        x_->addListener(this);
        x_->startReading();
    }
    // Run directly, so that snapshots() is filled before the first event-loop turn.
    rebuild();
}

QtScreenSnapshotProvider::~QtScreenSnapshotProvider() {
    if (workAreas_) {
        x_->removeListener(this);
    }
}

void QtScreenSnapshotProvider::watchScreen(QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, this, [this] { scheduleRebuild(); });
    QObject::connect(screen, &QScreen::availableGeometryChanged, this, [this] { scheduleRebuild(); });
}

void QtScreenSnapshotProvider::handleEvent(const xcb_generic_event_t& event) {
    // The top bit marks events sent by another client; it is masked off so that those count too.
    if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
        return;
    }
    const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    const bool rootChange =
        notify.window == x_->root() && (notify.atom == clientList_ || notify.atom == workArea_);
    // The window isn't checked here: a strut can change on whichever dock rebuild() has selected
    // events for.
    const bool strutChange = notify.atom == strutPartial_ || notify.atom == strut_;
    if (rootChange || strutChange) {
        scheduleRebuild();
    }
}

void QtScreenSnapshotProvider::rebuild() {
    // A direct call also covers a rebuild that is still waiting on the timer.
    rebuildTimer_.stop();
    const QList<QScreen*> screens = QGuiApplication::screens();
    const YUpSpace space = screens.isEmpty() ? YUpSpace{} : YUpSpace(screens.front()->geometry());

    std::optional<std::vector<MonitorArea>> areas;
    if (workAreas_) {
        areas = workAreas_->read();
        // Hear about later changes to the docks found.
        const std::uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
        for (const auto window : workAreas_->strutWindows()) {
            xcb_change_window_attributes(x_->get(), window, XCB_CW_EVENT_MASK, &propertyChanges);
        }
        // xcb buffers requests, so the new masks could otherwise stay unsent.
        x_->flush();
    }

    std::vector<ScreenSnapshot> snapshots;
    for (const QScreen* screen : screens) {
        // Qt's value stands unless a monitor has exactly this screen's native rectangle.
        QRectF usable = screen->availableGeometry();
        if (areas) {
            const QRect native = nativeGeometry(screen);
            for (const auto& area : *areas) {
                if (area.geometry == native) {
                    usable = logicalFromNative(screen, area.usable);
                }
            }
        }
        ScreenSnapshot snapshot;
        snapshot.id = ScreenGeometryDetector::screenID(screen->name().toStdString());
        snapshot.frame = space.fromTopDown(QRectF(screen->geometry()));
        snapshot.visibleFrame = space.fromTopDown(usable);
        snapshots.push_back(snapshot);
    }
    ScreenGeometryDetector::addVirtualNotches(snapshots);

    // The space is compared as well, because pointer positions are converted with it even when the
    // frames are equal.
    if (snapshots == snapshots_ && space == space_) {
        return;
    }
    snapshots_ = std::move(snapshots);
    space_ = space;
    // The handler runs from a copy, so it may replace itself through setChangeHandler(), and after
    // the new state is stored, so it reads current snapshots.
    if (auto handler = onChange_) {
        handler();
    }
}

Point QtScreenSnapshotProvider::pointerLocation() const {
    return space_.fromTopDown(QPointF(QCursor::pos()));
}

std::optional<Point> QtScreenSnapshotProvider::knownPointerLocation() const {
    if (!pointerSeenOnlyOverWindows_ || x_ == nullptr || !x_->isValid()) {
        return pointerLocation();
    }
    xcb_connection_t* c = x_->get();
    // Waits for the server's answer; a failed query gives a null reply.
    const Reply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, x_->root()), nullptr));
    // Over no X11 window XWayland puts the pointer on the root, where it last saw it.
    if (!pointer || !pointer->same_screen || pointer->child == XCB_NONE) {
        return std::nullopt;
    }
    return fromNative(pointer->root_x, pointer->root_y);
}

// Finds the screen by its native rectangle, as a logical one would miss part of a scaled screen.
// With a 1280x720 screen at (1920, 0) and ratio 2, root (4000, 500) is 2080 pixels from the corner
// and becomes (2960, 250) before the flip to y-up.
Point QtScreenSnapshotProvider::fromNative(int rootX, int rootY) const {
    const QPoint native(rootX, rootY);
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (nativeGeometry(screen).contains(native)) {
            const QPointF origin = screen->geometry().topLeft();
            return space_.fromTopDown(origin + (QPointF(native) - origin) / screen->devicePixelRatio());
        }
    }
    // A position outside every screen is converted unscaled.
    return space_.fromTopDown(QPointF(native));
}

} // namespace quillory::x11
