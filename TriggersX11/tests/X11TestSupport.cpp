// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11TestSupport.h"

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace quillory::x11::test {

namespace {

// One application object for the whole test program: a QGuiApplication when a display is there (the X11 tests
// run with QT_QPA_PLATFORM=xcb), else a QCoreApplication for the event loop.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Qt keeps references to `argc` and `argv` for as long as the application object lives, so
        // they must outlast this method.
        static int argc = 1;
        static char name[] = "TriggersX11Tests";
        static char* argv[] = {name, nullptr};
        if (displayAvailable()) {
            app_ = std::make_unique<QGuiApplication>(argc, argv);
        } else {
            app_ = std::make_unique<QCoreApplication>(argc, argv);
        }
    }
    // Destroys the application while the test program is still running normally, not during static
    // destruction.
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QCoreApplication> app_;
};

// The initialiser registers the environment before `main` runs. googletest takes ownership of the
// object, so nothing here deletes it.
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace

bool displayAvailable() {
    // Tried once and remembered: a display that appears or goes away later doesn't change the
    // answer.
    static const bool available = [] {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            return false;
        }
        // `xcb_connect` returns a connection object even when it fails, so the error is asked for
        // separately and the object is released either way.
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const bool ok = xcb_connection_has_error(c) == 0;
        xcb_disconnect(c);
        return ok;
    }();
    return available;
}

// `done` is asked before the first turn, so a condition that already holds returns true without
// running `tick` or the loop. Later it is asked about every 10 ms.
bool pumpUntil(const std::function<bool()>& done, const std::function<void()>& tick,
               std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // Looked at after `done`, so a condition met during the last turn still counts as success.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        if (tick) {
            tick();
        }
        // A real wait, as in the application's event loop: the X connection drains what xcb queued during
        // round trips only when the loop is about to block.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Handling one event may queue another, hence several passes; the fixed number keeps events that
// requeue themselves from holding the test.
void pumpQueued() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

TestClient::TestClient() {
    // When the connection fails, `root_` stays 0.
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_) == 0) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
}

// Properties set on the root window stay behind; a test deletes those itself.
TestClient::~TestClient() {
    for (const auto window : windows_) {
        xcb_destroy_window(c_, window);
    }
    xcb_flush(c_);
    xcb_disconnect(c_);
}

// The 0 asks the server to create the atom if it doesn't exist yet, so XCB_ATOM_NONE means that
// the request failed. Each call is a round trip.
xcb_atom_t TestClient::atom(const std::string& name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t TestClient::createWindow(int x, int y, int width, int height, bool map) {
    const xcb_window_t window = xcb_generate_id(c_);
    // The values must follow the order of the mask bits: override-redirect (1 is on), then the
    // event mask.
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, root_, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    if (map) {
        xcb_map_window(c_, window);
    }
    windows_.push_back(window);
    // Other connections can see the window once this returns.
    sync();
    return window;
}

void TestClient::setProperty32(xcb_window_t window, const std::string& name, xcb_atom_t type,
                               const std::vector<std::uint32_t>& values) {
    // The length counts 32-bit items, not bytes. An empty list leaves a property with no items,
    // which is not the same as `deleteProperty`.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom(name), type, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
    sync();
}

void TestClient::setAtoms(xcb_window_t window, const std::string& name,
                          const std::vector<std::string>& atoms) {
    std::vector<std::uint32_t> values;
    for (const auto& a : atoms) {
        values.push_back(atom(a));
    }
    setProperty32(window, name, XCB_ATOM_ATOM, values);
}

void TestClient::deleteProperty(xcb_window_t window, const std::string& name) {
    xcb_delete_property(c_, window, atom(name));
    sync();
}

void TestClient::moveTo(int x, int y) {
    // For motion, a detail of 0 means a position relative to `root_`; `moveBy` passes 1 for a step
    // from where the pointer is.
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y), 0);
    sync();
}

// Nothing is flushed here, so steps may gather in xcb's buffer until `sync()` or another flush
// sends them together.
void TestClient::moveBy(int dx, int dy) {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_NONE, static_cast<std::int16_t>(dx),
                        static_cast<std::int16_t>(dy), 0);
}

// Presses or releases button 1. The server keeps it held until the release, even across tests.
void TestClient::button(bool press) {
    xcb_test_fake_input(c_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0,
                        0, 0);
    sync();
}

void TestClient::key(xcb_keycode_t keycode, bool press) {
    xcb_test_fake_input(c_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0,
                        0, 0);
    sync();
}

xcb_keycode_t TestClient::keycodeOf(std::uint32_t keysym) {
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c_);
    // The list of codes is a separate allocation, so `symbols` can be freed before it is read.
    // Several keys may carry the keysym; the first is taken, and 0, which is no valid keycode,
    // means none does.
    Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(symbols, keysym));
    xcb_key_symbols_free(symbols);
    return codes ? codes.get()[0] : xcb_keycode_t{0};
}

void TestClient::sync() {
    // The focus itself doesn't matter. The server handles one connection's requests in order, so
    // this reply proves that the earlier ones are done. On an error the reply is null, which
    // `free` accepts.
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void TestClient::serveSelectionRequests(const std::vector<std::string>& targets) {
    // Takes what has arrived without blocking. Events of other kinds are dropped, so a test can't
    // read them from this connection afterwards.
    while (auto* event = xcb_poll_for_event(c_)) {
        Reply<xcb_generic_event_t> owned(event);
        // The top bit marks events sent by another client, so it is masked off before comparing.
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) {
            continue;
        }
        const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request->time;
        notify.requestor = request->requestor;
        notify.selection = request->selection;
        notify.target = request->target;
        // A notify without a property is a refusal. It stands unless the TARGETS branch below
        // fills it in, so requests for actual data are refused too.
        notify.property = XCB_ATOM_NONE;
        if (!targets.empty() && request->target == atom("TARGETS")) {
            std::vector<std::uint32_t> values;
            for (const auto& t : targets) {
                values.push_back(atom(t));
            }
            // The property must be written before the notify goes out, because the requestor reads
            // it as soon as it is told.
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                                XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(values.size()), values.data());
            notify.property = request->property;
        }
        xcb_send_event(c_, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(c_);
    }
}

} // namespace quillory::x11::test
