// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11HotKeyGrabber.h"

#include <xcb/xcb_keysyms.h>
// xkb.h names a member `explicit`, which C++ reserves.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <QtGlobal>

#include <algorithm>

namespace quillory::x11 {

namespace {

// Turns key combinations into passive grabs on the root window and reports their presses by id. A
// grab is taken for each keycode and lock state and kept in grabs_; key events are then matched
// against that map, while held_ and pendingReleases_ filter out repeats. A keyboard change
// releases the grabs, reads the mapping again and retakes them. The lock variants depend on
// numLockMask_, so grabs must be released under the same mask they were taken with.
constexpr xcb_keysym_t kNumLock = 0xff7f;
// Caps Lock is left out on purpose, and so are the pointer button bits that a key event's state
// also carries: neither may keep a press from matching.
constexpr std::uint16_t kModifierKeys = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 |
                                        XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;

// Alt is taken to be Mod1 and Super to be Mod4, the usual X layout. Control with Alt gives 0x04 |
// 0x08 = 0x0C.
std::uint16_t xModifiers(std::uint32_t modifiers) {
    std::uint16_t mask = 0;
    if (modifiers & HotKeyCombination::control) {
        mask |= XCB_MOD_MASK_CONTROL;
    }
    if (modifiers & HotKeyCombination::shift) {
        mask |= XCB_MOD_MASK_SHIFT;
    }
    if (modifiers & HotKeyCombination::alt) {
        mask |= XCB_MOD_MASK_1;
    }
    if (modifiers & HotKeyCombination::super) {
        mask |= XCB_MOD_MASK_4;
    }
    return mask;
}

} // namespace

X11HotKeyGrabber::X11HotKeyGrabber(X11Connection& connection) : x_(connection) {
    if (!x_.isValid()) {
        return;
    }
    xcb_connection_t* c = x_.get();
    symbols_ = xcb_key_symbols_alloc(c);
    // Detectable key repeat: a held key repeats as presses without releases in between.
    if (const auto xkb = x_.extension(&xcb_xkb_id); xkb.present) {
        Reply<xcb_xkb_use_extension_reply_t> use(
            xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr));
        if (use && use->supported) {
            // A client that uses XKB no longer hears core MappingNotify: keyboard changes come as XKB events.
            xkbFirstEvent_ = xkb.firstEvent;
            const std::uint16_t events =
                XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
            const std::uint16_t allParts = 0xff;
            // Both events are named in the select-all argument, so no details need to follow and
            // the last argument can be null.
            xcb_xkb_select_events(c, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, allParts, allParts, nullptr);
            Reply<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
                c,
                xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD,
                                         XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                         XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
                nullptr));
        }
    }
    // The mapping is read before listening begins, so that numLockMask_ is known by the time key
    // events are matched.
    refreshMapping();
    x_.addListener(this);
    x_.startReading();
}

X11HotKeyGrabber::~X11HotKeyGrabber() {
    if (!x_.isValid()) {
        return;
    }
    // The connection outlives the grabber, and the server would keep the grabs as long as it is
    // open, so they are given back one by one and flushed.
    for (const auto& [id, grab] : grabs_) {
        releaseGrab(grab);
    }
    x_.flush();
    x_.removeListener(this);
    if (symbols_ != nullptr) {
        xcb_key_symbols_free(symbols_);
    }
}

void X11HotKeyGrabber::refreshMapping() {
    numLockMask_ = 0;
    xcb_connection_t* c = x_.get();
    Reply<xcb_keycode_t> numLockCodes(xcb_key_symbols_get_keycode(symbols_, kNumLock));
    Reply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    // Without a Num Lock key or a modifier mapping the mask stays 0, and lockVariants then covers
    // Caps Lock alone.
    if (!mapping || !numLockCodes) {
        return;
    }
    // Num Lock is not always Mod2: find the modifier row that holds one of its keycodes.
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    // The mapping is a table of eight rows, Shift, Lock, Control, Mod1 to Mod5, with unused places
    // set to 0. A Num Lock keycode in row 4 gives 1 << 4 = 0x10, which is Mod2.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            for (const xcb_keycode_t* n = numLockCodes.get(); code != 0 && *n != XCB_NO_SYMBOL; ++n) {
                if (*n == code) {
                    numLockMask_ = static_cast<std::uint16_t>(1u << modifier);
                }
            }
        }
    }
}

// With Num Lock on Mod2 the variants are 0, 0x02, 0x10 and 0x12, so a keysym found on two keycodes
// needs eight grabs.
std::vector<std::uint16_t> X11HotKeyGrabber::lockVariants() const {
    std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (numLockMask_ != 0 && numLockMask_ != XCB_MOD_MASK_LOCK) {
        variants.push_back(numLockMask_);
        variants.push_back(static_cast<std::uint16_t>(numLockMask_ | XCB_MOD_MASK_LOCK));
    }
    return variants;
}

bool X11HotKeyGrabber::grab(std::uint32_t id, const HotKeyCombination& combination) {
    if (!x_.isValid() || symbols_ == nullptr) {
        return false;
    }
    Grab grab{combination, {}, xModifiers(combination.modifiers)};
    if (!takeGrab(grab)) {
        return false;
    }
    // The entry is stored only once the server has granted every variant, so a refused combination
    // leaves no trace in grabs_.
    grabs_[id] = std::move(grab);
    return true;
}

bool X11HotKeyGrabber::takeGrab(Grab& grab) {
    xcb_connection_t* c = x_.get();
    grab.keycodes.clear();
    // A keysym can sit on several keycodes; the list ends with XCB_NO_SYMBOL. No keycode at all
    // makes the grab fail.
    if (Reply<xcb_keycode_t> codes{xcb_key_symbols_get_keycode(symbols_, grab.combination.keysym)}) {
        for (const xcb_keycode_t* k = codes.get(); *k != XCB_NO_SYMBOL; ++k) {
            grab.keycodes.push_back(*k);
        }
    }
    if (grab.keycodes.empty()) {
        return false;
    }
    std::vector<xcb_void_cookie_t> cookies;
    for (const xcb_keycode_t keycode : grab.keycodes) {
        for (const std::uint16_t variant : lockVariants()) {
            // The checked form keeps an error for xcb_request_check below instead of sending it to
            // the event queue. All requests are sent before the first check, which saves a wait
            // per variant.
            cookies.push_back(xcb_grab_key_checked(c, 1, x_.root(), grab.modifiers | variant, keycode,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    bool refused = false;
    for (const auto cookie : cookies) {
        if (Reply<xcb_generic_error_t> error{xcb_request_check(c, cookie)}) {
            refused = true; // BadAccess: another client holds this variant
        }
    }
    if (refused) {
        releaseGrab(grab); // none of it may stay: only our own variants are released
        x_.flush();
        return false;
    }
    return true;
}

void X11HotKeyGrabber::releaseGrab(const Grab& grab) {
    for (const xcb_keycode_t keycode : grab.keycodes) {
        for (const std::uint16_t variant : lockVariants()) {
            xcb_ungrab_key(x_.get(), keycode, x_.root(), grab.modifiers | variant);
        }
    }
}

void X11HotKeyGrabber::ungrab(std::uint32_t id) {
    const auto found = grabs_.find(id);
    if (found == grabs_.end()) {
        return;
    }
    // Copied because erasing the entry destroys the original, which is still needed for the
    // comparison and the release. Erasing first also keeps the entry from matching itself.
    const Grab grab = found->second;
    grabs_.erase(found);
    // Another id may hold the same combination: its grab stays.
    const bool shared = std::any_of(grabs_.begin(), grabs_.end(), [&](const auto& entry) {
        return entry.second.combination == grab.combination;
    });
    if (!shared && x_.isValid()) {
        releaseGrab(grab);
        x_.flush();
    }
}

void X11HotKeyGrabber::handleEvent(const xcb_generic_event_t& event) {
    // The high bit marks events sent by another client with SendEvent; it is masked off to get the
    // plain type.
    switch (event.response_type & 0x7f) {
    case XCB_KEY_PRESS: {
        const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(event);
        keyPressed(press.detail, press.state, press.time);
        break;
    }
    case XCB_KEY_RELEASE: {
        const auto& release = reinterpret_cast<const xcb_key_release_event_t&>(event);
        // Only noted for now: whether the key really went up is known when a press follows or the
        // batch ends.
        pendingReleases_[release.detail] = release.time;
        break;
    }
    case XCB_MAPPING_NOTIFY:
        mappingChanged(reinterpret_cast<const xcb_mapping_notify_event_t&>(event));
        break;
    default:
        // Errors have type 0, so without XKB the check for 0 keeps them from being taken for XKB
        // events.
        if (xkbFirstEvent_ != 0 && (event.response_type & 0x7f) == xkbFirstEvent_) {
            // The XKB event's own type sits where core events keep their detail.
            const std::uint8_t xkbType = event.pad0;
            if (xkbType == XCB_XKB_MAP_NOTIFY || xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY) {
                // mappingChanged handles only the core event, so one is made up here. The keyboard
                // request makes xcb_refresh_keyboard_mapping drop its old table.
                xcb_mapping_notify_event_t mapping{};
                mapping.response_type = XCB_MAPPING_NOTIFY;
                mapping.request = XCB_MAPPING_KEYBOARD;
                mappingChanged(mapping);
            }
        }
        break;
    }
}

void X11HotKeyGrabber::mappingChanged(xcb_mapping_notify_event_t mapping) {
    if (mapping.request == XCB_MAPPING_POINTER || symbols_ == nullptr) {
        return;
    }
    // The old grabs must go before refreshMapping changes numLockMask_; otherwise releaseGrab
    // would compute other variants and leave some of the old ones in place. A change of modifiers
    // alone passes through here too, since it can move Num Lock.
    for (const auto& [id, grab] : grabs_) {
        releaseGrab(grab);
    }
    xcb_refresh_keyboard_mapping(symbols_, &mapping);
    refreshMapping();
    // A combination that another client took meanwhile (or whose key is gone) is lost for good, as a refused
    // grab is: the owner hears of it and may ask again; nothing retakes it behind its back.
    std::vector<std::uint32_t> lost;
    for (auto& [id, grab] : grabs_) {
        if (!takeGrab(grab)) {
            lost.push_back(id);
        }
    }
    x_.flush();
    // The lost entries leave the map in a pass of their own, as erasing inside the loop above
    // would break its iteration, and before any handler runs, so that a handler can call grab or
    // ungrab freely.
    for (const auto id : lost) {
        grabs_.erase(id);
    }
    for (const auto id : lost) {
        qWarning("quillory: the global hot key could not be taken again after a keyboard change");
        // A copy is called, so a handler that sets a new one does not destroy itself while
        // running.
        if (auto handler = onLoss_) {
            handler(id);
        }
    }
}

void X11HotKeyGrabber::batchDone() {
    // Releases that no press in this batch took up are real: the next press of these keys fires
    // again.
    for (const auto& [keycode, time] : pendingReleases_) {
        held_.erase(keycode);
    }
    pendingReleases_.clear();
}

void X11HotKeyGrabber::keyPressed(xcb_keycode_t keycode, std::uint16_t state, xcb_timestamp_t time) {
    const auto release = pendingReleases_.find(keycode);
    if (release != pendingReleases_.end()) {
        // Keycode 38 released at 5000 and pressed at 5000 is a repeat and stays held; pressed at
        // 5040 instead, it is a new press and goes on to fire.
        const bool repeat = release->second == time;
        pendingReleases_.erase(release);
        if (repeat) {
            return; // a repeat told as release + press
        }
        held_.erase(keycode);
    }
    if (!held_.insert(keycode).second) {
        return; // still held: a detectable repeat
    }
    // With Num Lock on 0x10, a state of 0x16 (Control, Caps Lock, Num Lock) becomes 0x04 and
    // matches a grab on Control alone.
    const std::uint16_t modifiers = state & kModifierKeys & ~numLockMask_;
    std::vector<std::uint32_t> ids;
    for (const auto& [id, grab] : grabs_) {
        if (grab.modifiers == modifiers &&
            std::find(grab.keycodes.begin(), grab.keycodes.end(), keycode) != grab.keycodes.end()) {
            ids.push_back(id);
        }
    }
    // The ids were gathered first because a handler may change grabs_ while it runs.
    for (const auto id : ids) {
        if (auto handler = onPress_) {
            handler(id);
        }
    }
}

} // namespace quillory::x11
