// SPDX-License-Identifier: GPL-3.0-or-later
// Global hot keys on X11: a passive key grab on the root window for every keycode of the combination's
// keysym, once for each state of Caps Lock and Num Lock (the server matches modifiers exactly). The grab
// either holds in every variant or not at all. Holding the keys fires once: the server's key repeat is made
// detectable (XKB), and a repeat that still comes as release + press with one timestamp is recognised too. A
// keyboard mapping change takes the grabs again with the new keycodes; one that another client holds by then
// is given up whole and reported as lost.
#pragma once

#include "GlobalHotKey.h"
#include "X11Connection.h"

#include <map>
#include <set>
#include <vector>

struct _XCBKeySymbols;

namespace quillory::x11 {

class X11HotKeyGrabber final : public HotKeyGrabber, private X11Listener {
public:
    // `connection` must outlive the grabber.
    explicit X11HotKeyGrabber(X11Connection& connection);
    ~X11HotKeyGrabber() override;

    void setPressHandler(std::function<void(std::uint32_t)> handler) override {
        onPress_ = std::move(handler);
    }
    void setLossHandler(std::function<void(std::uint32_t)> handler) override { onLoss_ = std::move(handler); }
    bool grab(std::uint32_t id, const HotKeyCombination& combination) override;
    void ungrab(std::uint32_t id) override;

private:
    struct Grab {
        HotKeyCombination combination;
        std::vector<xcb_keycode_t> keycodes;
        std::uint16_t modifiers = 0; // X modifier mask, without the lock variants
    };

    void handleEvent(const xcb_generic_event_t& event) override;
    void batchDone() override;

    void refreshMapping();
    [[nodiscard]] std::vector<std::uint16_t> lockVariants() const;
    bool takeGrab(Grab& grab);
    void releaseGrab(const Grab& grab);
    void keyPressed(xcb_keycode_t keycode, std::uint16_t state, xcb_timestamp_t time);
    void mappingChanged(xcb_mapping_notify_event_t mapping);

    X11Connection& x_;
    _XCBKeySymbols* symbols_ = nullptr;
    std::uint16_t numLockMask_ = 0;
    std::uint8_t xkbFirstEvent_ = 0; // 0 without XKB: core MappingNotify then tells of keyboard changes
    std::map<std::uint32_t, Grab> grabs_;
    std::function<void(std::uint32_t)> onPress_;
    std::function<void(std::uint32_t)> onLoss_;
    std::set<xcb_keycode_t> held_;
    // Releases seen in the current batch: a press with the same key and time right after is a repeat.
    std::map<xcb_keycode_t, xcb_timestamp_t> pendingReleases_;
};

} // namespace quillory::x11
