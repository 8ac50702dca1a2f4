// SPDX-License-Identifier: GPL-3.0-or-later
#include "GnomeShellHotKeyGrabber.h"

namespace quillory::gnome {

// Passes grabs on to another grabber and keeps its own record of the granted ones, from which one
// key at a time is handed to the sensor service. Every change to the record, by a grab, an ungrab
// or a loss, is followed by publish(), which chooses that key anew. A press can arrive by two
// ways, from the fallback or through shellPressed(), and both end in the same handler.
GnomeShellHotKeyGrabber::GnomeShellHotKeyGrabber(HotKeyGrabber& fallback, GnomeShellSensorService& service)
    : fallback_(fallback), service_(service) {}

void GnomeShellHotKeyGrabber::setPressHandler(std::function<void(std::uint32_t)> handler) {
    // Copied here before the next line moves the handler away.
    onPress_ = handler;
    fallback_.setPressHandler(std::move(handler));
}

void GnomeShellHotKeyGrabber::setLossHandler(std::function<void(std::uint32_t)> handler) {
    fallback_.setLossHandler([this, handler = std::move(handler)](std::uint32_t id) {
        // The record is corrected before the caller's handler runs, and also when that handler is
        // empty.
        grabbed_.erase(id);
        publish();
        if (handler) {
            handler(id);
        }
    });
}

bool GnomeShellHotKeyGrabber::grab(std::uint32_t id, const HotKeyCombination& combination) {
    if (!fallback_.grab(id, combination)) {
        return false;
    }
    grabbed_[id] = combination;
    publish();
    return true;
}

void GnomeShellHotKeyGrabber::ungrab(std::uint32_t id) {
    fallback_.ungrab(id);
    grabbed_.erase(id);
    publish();
}

QString GnomeShellHotKeyGrabber::accelerator(const HotKeyCombination& combination) {
    const std::uint32_t keysym = combination.keysym;
    // Latin letters and digits: their keysyms are their ASCII codes, and so are their names.
    const bool letterOrDigit = (keysym >= 'a' && keysym <= 'z') || (keysym >= '0' && keysym <= '9');
    if (!letterOrDigit) {
        return {};
    }
    QString text;
    if (combination.modifiers & HotKeyCombination::control) {
        text += QStringLiteral("<Control>");
    }
    if (combination.modifiers & HotKeyCombination::shift) {
        text += QStringLiteral("<Shift>");
    }
    if (combination.modifiers & HotKeyCombination::alt) {
        text += QStringLiteral("<Alt>");
    }
    if (combination.modifiers & HotKeyCombination::super) {
        text += QStringLiteral("<Super>");
    }
    // Modifiers come in a fixed order, whatever the combination: super and alt with 5 give
    // "<Alt><Super>5".
    return text + QChar(char16_t(keysym));
}

// The extension binds one key: the first one granted that it can name.
void GnomeShellHotKeyGrabber::publish() {
    published_ = 0;
    QString published;
    // The map runs by ascending id, so the lowest id that can be named wins, not the earliest
    // grab. With 2 and 5 granted, 2 is published, and 5 takes over once 2 is ungrabbed.
    for (const auto& [id, combination] : grabbed_) {
        published = accelerator(combination);
        if (!published.isEmpty()) {
            published_ = id;
            break;
        }
    }
    service_.setHotKey(published);
}

void GnomeShellHotKeyGrabber::shellPressed() {
    // Since 0 means none, only a key grabbed under a non-zero id can be run from here.
    if (published_ != 0 && onPress_) {
        onPress_(published_);
    }
}

} // namespace quillory::gnome
