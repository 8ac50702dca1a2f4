// SPDX-License-Identifier: GPL-3.0-or-later
// What the X11 tests share: a QGuiApplication on the test display for the whole test program, bounded waits
// that keep the event loop turning, and `TestClient`, a separate X connection that plays the other programs
// (a drag source, a dock, a window manager's root properties, a rival hot-key owner) and drives the pointer
// and keyboard through XTest.
#pragma once

#include "X11Connection.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace quillory::x11::test {

// Skips the test when there is no X display to talk to.
#define QUILLORY_REQUIRE_DISPLAY()                                                                           \
    do {                                                                                                     \
        if (!::quillory::x11::test::displayAvailable()) {                                                    \
            GTEST_SKIP() << "no X display (DISPLAY unset or unreachable)";                                   \
        }                                                                                                    \
    } while (false)

[[nodiscard]] bool displayAvailable();

// Turns the event loop until `done` holds or the (generous) limit passes; `tick` runs on every turn. The
// limit only keeps a broken test from hanging: results never depend on it.
bool pumpUntil(const std::function<bool()>& done, const std::function<void()>& tick = {},
               std::chrono::milliseconds limit = std::chrono::seconds(30));
// Turns the event loop for everything already queued (a few turns, no waiting).
void pumpQueued();

class TestClient {
public:
    TestClient();
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    [[nodiscard]] xcb_connection_t* get() const { return c_; }
    [[nodiscard]] xcb_window_t root() const { return root_; }
    xcb_atom_t atom(const std::string& name);

    // A mapped top-level window (override-redirect: no window manager is asked).
    xcb_window_t createWindow(int x, int y, int width, int height, bool map = true);
    void setProperty32(xcb_window_t window, const std::string& name, xcb_atom_t type,
                       const std::vector<std::uint32_t>& values);
    void setAtoms(xcb_window_t window, const std::string& name, const std::vector<std::string>& atoms);
    void deleteProperty(xcb_window_t window, const std::string& name);

    // Input through XTest, as a user would give it.
    void moveTo(int x, int y);
    // A relative step, as a mouse makes it; sent without waiting (sync() waits).
    void moveBy(int dx, int dy);
    void button(bool press);
    void key(xcb_keycode_t keycode, bool press);
    [[nodiscard]] xcb_keycode_t keycodeOf(std::uint32_t keysym);
    // A round trip: every request sent so far has been carried out.
    void sync();

    // Answers selection requests for TARGETS with `targets` (or refuses every request when `targets` is
    // empty); call from a pump tick.
    void serveSelectionRequests(const std::vector<std::string>& targets);

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    std::vector<xcb_window_t> windows_;
};

} // namespace quillory::x11::test
