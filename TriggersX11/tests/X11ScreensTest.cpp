// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtScreenSnapshotProvider.h"
#include "TriggerPlatformFactory.h"
#include "X11FullScreenDetector.h"
#include "X11TestSupport.h"
#include "X11WorkAreas.h"

#include "ScreenGeometryDetector.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

using namespace quillory;
using namespace quillory::x11;
using namespace quillory::x11::test;

namespace {

// A dock window reserving `values` (the 12 values of _NET_WM_STRUT_PARTIAL).
xcb_window_t addDock(TestClient& client, QRect area, const std::vector<std::uint32_t>& values) {
    // The window belongs to the client's connection, so the dock goes away with the `TestClient`.
    const xcb_window_t dock = client.createWindow(area.x(), area.y(), area.width(), area.height());
    client.setProperty32(dock, "_NET_WM_STRUT_PARTIAL", XCB_ATOM_CARDINAL, values);
    return dock;
}

} // namespace

// Pure geometry, so no display is needed. Each strut is run against both monitors, because a panel
// on one of them must leave its neighbour whole.
TEST(X11WorkAreas, StrutsCutOnlyTheirMonitor) {
    const QSize root(1920, 1080);
    struct Case {
        const char* name;
        // In protocol order: the widths reserved at the left, right, top and bottom edges, then a
        // start and end for each edge in that same order. The ends are inclusive.
        StrutPartial strut;
        QRect left;
        QRect right;
    };
    const QRect leftMonitor(0, 0, 960, 1080);
    const QRect rightMonitor(960, 0, 960, 1080);
    // The first row reserves 40 pixels at the bottom for columns 0 to 959. The left monitor keeps
    // 1080 - 40 = 1040 rows, and the right one, which starts at column 960, keeps everything. The
    // right dock spans just rows 100 to 900, yet the right monitor loses the 64 columns over its
    // full height: 960 - 64 = 896.
    const Case cases[] = {
        {"bottom panel on the left monitor",
         {0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 959},
         {0, 0, 960, 1040},
         rightMonitor},
        {"top bar across both",
         {0, 0, 30, 0, 0, 0, 0, 0, 0, 1919, 0, 0},
         {0, 30, 960, 1050},
         {960, 30, 960, 1050}},
        {"dock on the right edge", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, leftMonitor, rightMonitor},
        {"right dock", {0, 64, 0, 0, 0, 0, 100, 900, 0, 0, 0, 0}, leftMonitor, {960, 0, 896, 1080}},
        {"left dock", {48, 0, 0, 0, 0, 1079, 0, 0, 0, 0, 0, 0}, {48, 0, 912, 1080}, rightMonitor},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(usableArea(leftMonitor, {c.strut}, root), c.left) << c.name;
        EXPECT_EQ(usableArea(rightMonitor, {c.strut}, root), c.right) << c.name;
    }
    // The plain form reserves whole edges.
    EXPECT_EQ(StrutPartial::fromValues({0, 0, 0, 40}, root)->bottomEndX, 1919u);
}

TEST(X11WorkAreas, DockOnTheServersMonitors) {
    // Two monitors are covered by the table above: the server's own monitor layout here is whatever the test
    // display has (one monitor on a plain Xvfb).
    QUILLORY_REQUIRE_DISPLAY();
    TestClient client;
    X11Connection x;
    X11WorkAreas reader(x);
    // An empty result means that nothing reserves space, which differs from a list of uncut
    // monitors.
    EXPECT_FALSE(reader.read()) << "no dock yet";

    const auto monitors = X11FullScreenDetector::monitorBounds(x);
    ASSERT_FALSE(monitors.empty());
    const QRect first(int(monitors[0].x), int(monitors[0].y), int(monitors[0].width),
                      int(monitors[0].height));
    // Struts are measured from the edge of the whole root window, not of the monitor, so the panel
    // is placed by the root's height.
    const int rootHeight = x.screen()->height_in_pixels;
    // A bottom panel along the first monitor only.
    addDock(client, {first.x(), rootHeight - 40, first.width(), 40},
            {0, 0, 0, 40, 0, 0, 0, 0, 0, 0, std::uint32_t(first.x()),
             std::uint32_t(first.x() + first.width() - 1)});
    const auto areas = reader.read();
    ASSERT_TRUE(areas);
    ASSERT_EQ(areas->size(), monitors.size());
    EXPECT_EQ(areas->front().geometry, first);
    // With a 1080-row monitor on a 1080-row root, `bottom()` is 1079, so 1079 + 1 - 1040 = 40 rows
    // are cut. A monitor of 800 rows on that root gives 800 - 1040, which is negative: it ends
    // above the panel, and `max` keeps it whole.
    EXPECT_EQ(areas->front().usable,
              first.adjusted(0, 0, 0, -std::max(first.bottom() + 1 - (rootHeight - 40), 0)));
    // Counts the windows on the whole server, so another program's panel on the test display would
    // fail this.
    EXPECT_EQ(reader.strutWindows().size(), 1u);
}

TEST(QtScreenSnapshotProvider, VirtualNotchDockAndOneChangeCall) {
    QUILLORY_REQUIRE_DISPLAY();
    // The screens come from Qt here, so Qt must be talking to the same X server as `TestClient`.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    X11Connection x;
    QtScreenSnapshotProvider provider(&x);
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    const double w = primary.width();
    const double h = primary.height();
    auto screens = provider.snapshots();
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(screens[0].frame, (Rect{0, 0, w, h}));
    // Here y grows upwards from the bottom edge. On a 1920 x 1080 screen the virtual notch is
    // {860, 1078, 200, 2}: centred, and touching the top.
    EXPECT_EQ(ScreenGeometryDetector::notchRect(screens[0]), (Rect{w / 2 - 100, h - 2, 200, 2}));
    // The native y counts down from the top, so native row 0 becomes h.
    EXPECT_EQ(provider.fromNative(10, 0), (Point{10, h}));

    int changes = 0;
    provider.setChangeHandler([&] { ++changes; });
    TestClient client;
    // A bottom panel, announced the way a window manager lists its clients.
    const xcb_window_t dock = addDock(client, {0, primary.height() - 48, primary.width(), 48},
                                      {0, 0, 0, 48, 0, 0, 0, 0, 0, 0, 0, std::uint32_t(primary.width() - 1)});
    client.setProperty32(client.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {dock});
    ASSERT_TRUE(pumpUntil([&] { return changes > 0; }));
    // The condition never holds, so this just turns the loop for 200 ms and its false result is
    // ignored. A second call of the handler would show up in `changes`.
    pumpUntil([] { return false; }, {}, std::chrono::milliseconds(200)); // a burst gives one call
    EXPECT_EQ(changes, 1);
    // With y growing upwards, a bottom panel raises the origin to 48 as well as taking 48 from the
    // height.
    EXPECT_EQ(provider.snapshots()[0].visibleFrame, (Rect{0, 48, w, h - 48}));
    // A property on the root window outlives the client that set it, so a later test would find a
    // list naming a destroyed window.
    client.deleteProperty(client.root(), "_NET_CLIENT_LIST");
}

TEST(X11FullScreenDetector, ReadsTheWindowManagersState) {
    QUILLORY_REQUIRE_DISPLAY();
    X11Connection x;
    X11FullScreenDetector detector(x);
    TestClient client;
    const auto bounds = X11FullScreenDetector::monitorBounds(x);
    ASSERT_FALSE(bounds.empty());
    const int w = int(bounds[0].width);
    const int h = int(bounds[0].height);
    const auto pid = std::uint32_t(::getpid());

    // Needs a root window without a usable _NET_ACTIVE_WINDOW, which is why the test deletes that
    // property at its end.
    EXPECT_FALSE(detector.isPresentingFullScreen()) << "no window manager: no active window";

    struct Case {
        const char* name;
        std::function<void(xcb_window_t front, xcb_window_t cover)> setUp;
        bool expected;
    };
    // Each `setUp` changes the same starting scene: `front` is a small active window, and `cover`
    // fills the first monitor and carries the same process id. The second case leaves that scene
    // alone and expects true, so the false cases show what their one change does.
    const Case cases[] = {
        {"active window in the full-screen state",
         [&](xcb_window_t front, xcb_window_t) {
             client.setAtoms(front, "_NET_WM_STATE", {"_NET_WM_STATE_FULLSCREEN"});
         },
         true},
        {"a window of the front process covers the screen", [&](xcb_window_t, xcb_window_t) {}, true},
        {"...of another process",
         [&](xcb_window_t, xcb_window_t cover) {
             // The number just has to differ from `pid`; no process with it needs to exist.
             client.setProperty32(cover, "_NET_WM_PID", XCB_ATOM_CARDINAL, {pid + 1});
         },
         false},
        {"...a dock",
         [&](xcb_window_t, xcb_window_t cover) {
             client.setAtoms(cover, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"});
         },
         false},
        {"...kept above",
         [&](xcb_window_t, xcb_window_t cover) {
             client.setAtoms(cover, "_NET_WM_STATE", {"_NET_WM_STATE_ABOVE"});
         },
         false},
        {"...without _NET_WM_PID (the server knows the process)",
         [&](xcb_window_t front, xcb_window_t cover) {
             // Both windows were made over one connection, so the server attributes them to the
             // same process.
             client.deleteProperty(front, "_NET_WM_PID");
             client.deleteProperty(cover, "_NET_WM_PID");
         },
         true},
        // A maximised window covers a screen that has no panel: it is an ordinary window, not a
        // presentation.
        {"...maximised",
         [&](xcb_window_t, xcb_window_t cover) {
             client.setAtoms(cover, "_NET_WM_STATE",
                             {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"});
         },
         false},
        {"...maximised and in the full-screen state, active",
         [&](xcb_window_t, xcb_window_t cover) {
             // `setAtoms` replaces the whole list, so the maximised states are written again
             // beside the full-screen one.
             client.setAtoms(cover, "_NET_WM_STATE",
                             {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
                              "_NET_WM_STATE_FULLSCREEN"});
             // Makes `cover` the active window in place of `front`, so its full-screen state
             // outweighs its being maximised.
             client.setProperty32(client.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {cover});
         },
         true},
        {"...framed by the window manager (a title bar)",
         [&](xcb_window_t, xcb_window_t cover) {
             // The order is left, right, top, bottom: a title bar of 24 pixels.
             client.setProperty32(cover, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL, {0, 0, 24, 0});
         },
         false},
        {"...a desktop window",
         [&](xcb_window_t, xcb_window_t cover) {
             client.setAtoms(cover, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DESKTOP"});
         },
         false},
    };
    for (const auto& c : cases) {
        const xcb_window_t front = client.createWindow(100, 100, 400, 300);
        const xcb_window_t cover = client.createWindow(0, 0, w, h);
        client.setProperty32(front, "_NET_WM_PID", XCB_ATOM_CARDINAL, {pid});
        client.setProperty32(cover, "_NET_WM_PID", XCB_ATOM_CARDINAL, {pid});
        // This list runs from bottom to top, so `cover` lies below the active window and must
        // still be found.
        client.setProperty32(client.root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW, {cover, front});
        client.setProperty32(client.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {front});
        // Runs after the starting scene is written, so a case can overwrite or delete parts of it.
        c.setUp(front, cover);
        EXPECT_EQ(detector.isPresentingFullScreen(), c.expected) << c.name;
        xcb_destroy_window(client.get(), front);
        xcb_destroy_window(client.get(), cover);
        // Waits until the server has destroyed both windows, so the next case doesn't meet this
        // one's cover.
        client.sync();
    }
    client.deleteProperty(client.root(), "_NET_ACTIVE_WINDOW");
    client.deleteProperty(client.root(), "_NET_CLIENT_LIST_STACKING");
}

TEST(TriggerPlatformFactory, NullWhenForcedX11Otherwise) {
    QUILLORY_REQUIRE_DISPLAY();
    EXPECT_EQ(makeTriggerPlatform(PlatformChoice::null)->name(), "null");
    // A display alone isn't enough: with Qt on another platform plugin, the desktop choice also
    // gives the null platform.
    EXPECT_EQ(makeTriggerPlatform(PlatformChoice::desktop)->name(),
              QGuiApplication::platformName() == "xcb" ? "x11" : "null");
}
