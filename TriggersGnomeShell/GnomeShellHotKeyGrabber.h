// SPDX-License-Identifier: GPL-3.0-or-later
// Hot keys on GNOME Wayland. The X display hears a key only while an X11 window has the focus, so the
// combination is also published to the GNOME Shell extension, which binds it in the shell whatever window has
// the focus; the shell then keeps the key from the X display, so one press is one action. Grabs are decided
// by the X11 grabber as before (without the extension the key works as it did); the shell's presses run the
// published key's action. Only letters and digits can be published: the application's keys are of that kind.
#pragma once

#include "GnomeShellSensorService.h"
#include "GlobalHotKey.h"

#include <QObject>

#include <map>

namespace quillory::gnome {

class GnomeShellHotKeyGrabber final : public QObject, public HotKeyGrabber {
    Q_OBJECT
public:
    // `fallback` (the X11 grabber) and `service` must outlive this one; the fallback's presses and losses
    // are reported through this grabber's handlers.
    GnomeShellHotKeyGrabber(HotKeyGrabber& fallback, GnomeShellSensorService& service);

    void setPressHandler(std::function<void(std::uint32_t)> handler) override;
    void setLossHandler(std::function<void(std::uint32_t)> handler) override;
    bool grab(std::uint32_t id, const HotKeyCombination& combination) override;
    void ungrab(std::uint32_t id) override;

    // "<Control><Shift>d"; empty for a key the shell's form is not written for here.
    [[nodiscard]] static QString accelerator(const HotKeyCombination& combination);

    // The shell's binding was pressed.
    void shellPressed();

private:
    void publish();

    HotKeyGrabber& fallback_;
    GnomeShellSensorService& service_;
    std::function<void(std::uint32_t)> onPress_;
    std::map<std::uint32_t, HotKeyCombination> grabbed_;
    std::uint32_t published_ = 0; // the id the extension binds; 0 for none
};

} // namespace quillory::gnome
