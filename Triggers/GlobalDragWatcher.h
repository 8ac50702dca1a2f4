// SPDX-License-Identifier: GPL-3.0-or-later
// Watches file drags system-wide without being their destination and reports their sessions to one consumer
// (the island controller). The platform feeds pointer samples and the drag selection's change count; this
// class routes them through two session trackers: drags whose source is one of our own windows go to the
// own-drag handler (the consumer runs its own wiggle detection on those), every other drag to the event
// handler. Main thread only.
#pragma once

#include "QuilloryPreferences.h"
#include "DragSessionTracker.h"

#include <cstdint>
#include <functional>

namespace quillory {

class GlobalDragWatcher {
public:
    using Event = DragSessionTracker::Event;
    using EventHandler = std::function<void(const Event&)>;
    enum class OwnDragPhase { began = 0, moved = 1, ended = 2 };
    using OwnDragHandler = std::function<void(OwnDragPhase, Point)>;
    // Pointer buttons anywhere on the screen: `pressed` when one goes down, `clicked` when the last one comes
    // up without a drag having been under way since the press (where it came up).
    enum class ButtonPhase { pressed = 0, clicked = 1 };
    using ButtonHandler = std::function<void(ButtonPhase, Point)>;
    using SelectionHandler = std::function<void()>;

    explicit GlobalDragWatcher(ShakeSensitivity shakeSensitivity);
    virtual ~GlobalDragWatcher() = default;
    GlobalDragWatcher(const GlobalDragWatcher&) = delete;
    GlobalDragWatcher& operator=(const GlobalDragWatcher&) = delete;

    // Read anew for every event, so a handler may replace itself. The consumer's closure should hold the
    // consumer weakly.
    void setEventHandler(EventHandler handler) { onEvent_ = std::move(handler); }
    void setOwnDragHandler(OwnDragHandler handler) { onOwnDrag_ = std::move(handler); }
    void setButtonHandler(ButtonHandler handler) { onButton_ = std::move(handler); }
    // Told whenever another program takes the drag selection, whether or not a session follows: on a
    // Wayland session the compositor takes it on its X11 side at the start of every Wayland drag it bridges.
    void setForeignSelectionHandler(SelectionHandler handler) { onForeignSelection_ = std::move(handler); }

    [[nodiscard]] virtual bool isRunning() const = 0;
    // Starts watching; whatever the drag selection holds now counts as already seen. Does nothing when
    // running already.
    virtual void start() = 0;
    // Stops watching; the session state is kept.
    virtual void stop() = 0;

    // A session under way continues with its wiggle detection started over; `off` removes shake events.
    virtual void setShakeSensitivity(ShakeSensitivity sensitivity);

    // A drag (ours or not) is under way.
    [[nodiscard]] virtual bool isSessionActive() const { return foreign_.isActive() || own_.isActive(); }

protected:
    // What the platform calls, in event order. `ownSource` tells whether the drag selection's owner is one of
    // our own windows.
    void primeWith(std::uint64_t changeCount);
    void handleDragged(Point p, double time, std::uint64_t changeCount, bool carriesFiles, bool ownSource);
    void handleMouseUp(Point p, std::uint64_t changeCount);
    // Any pointer button but the wheel's went down; every button is up again (after handleMouseUp, when the
    // first button was among them).
    void handleButtonPressed(Point p);
    void handleButtonsReleased(Point p);
    // False when a sample with this count can change nothing (no session under way and no new drag
    // selection since the last release): the platform may then skip reading the pointer for it.
    [[nodiscard]] bool sampleCanMatter(std::uint64_t changeCount) const;
    // Hands events to the consumer as they are; for watchers that pass on the sessions of others.
    void emitEvent(const Event& event);
    void emitOwnDrag(OwnDragPhase phase, Point p);
    void emitButton(ButtonPhase phase, Point p);
    void foreignSelectionTaken() {
        if (onForeignSelection_) {
            onForeignSelection_();
        }
    }

private:
    void deliver(const std::vector<Event>& events);
    void deliverOwn(const std::vector<Event>& events);

    EventHandler onEvent_;
    OwnDragHandler onOwnDrag_;
    ButtonHandler onButton_;
    bool draggedSincePress_ = false;
    SelectionHandler onForeignSelection_;
    DragSessionTracker foreign_;
    DragSessionTracker own_{std::nullopt};
};

} // namespace quillory
