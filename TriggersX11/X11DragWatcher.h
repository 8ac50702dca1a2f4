// SPDX-License-Identifier: GPL-3.0-or-later
// The drag watcher on X11. Every XDND source takes the `XdndSelection` selection when a drag starts, so a new
// owner (an XFixes notification) is the drag selection's change count; its types come from the owner's
// `XdndTypeList` property, else from asking the owner for TARGETS. A source that tells neither (Qt's, when it
// offers three types or fewer: those travel only in the messages to the drop target) may well be dragging
// files, so a drag whose types stay unknown counts as one that carries them; the drop decides what it takes.
// Pointer samples come from XInput 2.2 raw button and motion events on the root window, which arrive even
// while the drag source holds the pointer grab; motion is asked for only while the button is down during a
// drag that could matter, so an idle desktop costs nothing; Escape pressed meanwhile (the source gives the drag
// up, the button may stay down) ends the session. Raw motion carries each step the pointer made,
// not where it is: after each batch of events the pointer's position is asked once, and the batch's steps are
// laid back from there, so that a loaded machine that reads many events at once still sees the turns of a
// wiggle. Where the steps don't add up to the path since the last sample (an absolute device such as a
// tablet, a warp, a pointer held at a screen edge), the position asked for is the batch's one sample. Times
// are steady-clock seconds (X timestamps are 32-bit milliseconds and wrap).
#pragma once

#include "GlobalDragWatcher.h"
#include "X11Connection.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quillory::x11 {

// Maps a root-window position in X pixels to the y-up global space.
using NativePointMapper = std::function<Point(int rootX, int rootY)>;

// Tells whether a window belongs to one of our own X connections (Qt's, for our own drags): windows carry
// their client's resource-id base.
class OwnWindowFilter {
public:
    void addConnection(xcb_connection_t* connection);
    void addResourceBase(std::uint32_t base, std::uint32_t mask) { bases_.push_back({base, mask}); }
    [[nodiscard]] bool isOwn(xcb_window_t window) const;

private:
    struct Base {
        std::uint32_t base;
        std::uint32_t mask;
    };
    std::vector<Base> bases_;
};

class X11DragWatcher final : public GlobalDragWatcher, private X11Listener {
public:
    // Seconds on a monotonic clock; steady_clock unless a test sets its own.
    using Clock = std::function<double()>;

    // `connection` must outlive the watcher.
    X11DragWatcher(X11Connection& connection, ShakeSensitivity sensitivity, NativePointMapper mapper,
                   OwnWindowFilter ownWindows, Clock clock = {});
    ~X11DragWatcher() override;

    [[nodiscard]] bool isRunning() const override { return running_; }
    void start() override;
    void stop() override;

    // False when the server lacks XFixes or XInput 2.2: the watcher then never sees a drag.
    [[nodiscard]] bool isSupported() const { return supported_; }
    [[nodiscard]] std::uint64_t changeCount() const { return changeCount_; }
    // Whether pointer motion is being followed now (the button is down during a drag that may matter), and
    // how many pointer samples were taken so far: for diagnostics and tests.
    [[nodiscard]] bool followsPointer() const { return motionSelected_; }
    [[nodiscard]] std::uint64_t samplesTaken() const { return samplesTaken_; }

private:
    struct PointerState {
        Point position;
        bool button1Down;
        bool anyButtonDown; // the first three
        int rootX;
        int rootY;
    };
    // One raw motion event: the pointer's step (after acceleration) and the server's time of it.
    struct MotionStep {
        double dx;
        double dy;
        xcb_timestamp_t time;
    };
    struct PathSample {
        Point position;
        double time;
    };

    void handleEvent(const xcb_generic_event_t& event) override;
    void batchDone() override;

    void ownerChanged(xcb_window_t owner, xcb_timestamp_t selectionTime);
    void readTypeList();
    void request(xcb_atom_t target, xcb_timestamp_t time);
    void answerArrived(xcb_atom_t property);
    void typesUnknown();
    bool carriesAcceptedType(const std::vector<std::uint32_t>& types) const;

    std::optional<PointerState> queryPointer();
    void recordStep(const xcb_generic_event_t& event);
    [[nodiscard]] std::vector<PathSample> batchPath(const PointerState& state, double time);
    void flushMotion();
    void buttonPressed();
    void buttonReleased();
    [[nodiscard]] bool isEscape(std::uint32_t keycode);
    void escapePressed();
    void selectRawEvents();
    [[nodiscard]] double now() const;

    X11Connection& x_;
    NativePointMapper mapper_;
    Clock clock_;
    OwnWindowFilter ownWindows_;
    bool supported_ = false;
    bool running_ = false;
    std::uint8_t xinputOpcode_ = 0;
    std::uint8_t xfixesFirstEvent_ = 0;
    xcb_window_t requestor_ = XCB_WINDOW_NONE; // receives TARGETS answers
    xcb_atom_t xdndSelection_ = XCB_ATOM_NONE;
    xcb_atom_t xdndTypeList_ = XCB_ATOM_NONE;
    xcb_atom_t targets_ = XCB_ATOM_NONE;
    xcb_atom_t targetsProperty_ = XCB_ATOM_NONE;
    std::vector<xcb_atom_t> acceptedTypes_;

    std::uint64_t changeCount_ = 0;
    xcb_window_t owner_ = XCB_WINDOW_NONE;
    xcb_timestamp_t selectionTime_ = 0;
    bool ownerIsOwn_ = false;
    bool carriesFiles_ = false;
    // The TARGETS conversion asked of the current owner.
    struct PendingRequest {
        std::uint64_t changeCount;
        xcb_atom_t target; // XCB_ATOM_NONE once answered
        xcb_timestamp_t time;
        double askedAt; // watcher clock
    };
    std::optional<PendingRequest> pending_;

    bool button1Down_ = false;
    bool motionPending_ = false;
    bool motionSelected_ = false;
    std::uint64_t samplesTaken_ = 0;
    std::vector<MotionStep> steps_;               // the raw motion of the batch being read
    std::optional<std::pair<int, int>> lastRoot_; // where the last sample was, in root pixels
    std::optional<std::vector<std::uint32_t>> escapeCodes_; // the keycodes of Escape, once asked
};

} // namespace quillory::x11
