// SPDX-License-Identifier: GPL-3.0-or-later
// Our own connection to the X server, apart from Qt's, read on the main thread. Events are handed to every
// listener in arrival order; after each batch read from the socket the listeners hear `batchDone()`, so work
// that needs a round trip (the pointer position) is done once per batch, not once per event. Events that xcb
// queued while we waited for a reply are drained before the event loop sleeps, so none waits for the next
// unrelated wake-up.
#pragma once

#include <xcb/xcb.h>

#include <QObject>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace quillory::x11 {

// A reply or event from xcb, freed with free().
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

class X11Listener {
public:
    virtual ~X11Listener() = default;
    virtual void handleEvent(const xcb_generic_event_t& event) = 0;
    virtual void batchDone() {}
};

class X11Connection final : public QObject {
public:
    // Connects to `displayName` (the DISPLAY variable for null). Check isValid() before use.
    explicit X11Connection(const char* displayName = nullptr);
    ~X11Connection() override;
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    [[nodiscard]] bool isValid() const {
        return connection_ != nullptr && !xcb_connection_has_error(connection_);
    }
    [[nodiscard]] xcb_connection_t* get() const { return connection_; }
    [[nodiscard]] xcb_window_t root() const {
        return screen_ ? screen_->root : xcb_window_t{XCB_WINDOW_NONE};
    }
    [[nodiscard]] const xcb_screen_t* screen() const { return screen_; }

    // The atom of `name`, interned once and cached (XCB_ATOM_NONE on failure).
    [[nodiscard]] xcb_atom_t atom(const std::string& name);
    // Interns many names with one round trip.
    void internAtoms(const std::vector<std::string>& names);

    // First event code of an extension, its major opcode and whether it answered; queried once.
    struct Extension {
        bool present = false;
        std::uint8_t majorOpcode = 0;
        std::uint8_t firstEvent = 0;
    };
    [[nodiscard]] Extension extension(xcb_extension_t* id);

    // Starts reading events on the main thread's event loop (needs a QCoreApplication). Idempotent.
    void startReading();
    void addListener(X11Listener* listener);
    void removeListener(X11Listener* listener);
    // Reads and dispatches whatever is already queued (events that arrived during a reply wait).
    void dispatchQueued();
    void flush() { xcb_flush(connection_); }

    // The property's value as 32-bit items (atoms, windows, cardinals); empty when absent or of another
    // format. `type` XCB_ATOM_ANY accepts every type.
    [[nodiscard]] std::vector<std::uint32_t> property32(xcb_window_t window, xcb_atom_t property,
                                                        xcb_atom_t type = XCB_ATOM_ANY,
                                                        std::uint32_t maxItems = 4096);

private:
    void readSocket();
    void dispatch(xcb_generic_event_t* event);

    xcb_connection_t* connection_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;
    std::map<std::string, xcb_atom_t> atoms_;
    std::map<xcb_extension_t*, Extension> extensions_;
    std::vector<X11Listener*> listeners_;
    QSocketNotifier* notifier_ = nullptr;
    bool dispatching_ = false;
};

} // namespace quillory::x11
