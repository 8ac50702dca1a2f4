// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the desktop asks programs to leave animations out ("reduce motion"), read where each desktop keeps
// it and followed as it changes:
//
//   - XSETTINGS `Net/EnableAnimations` (0 = off), published on X11 by GNOME's settings daemon, Xfce's,
//     MATE's, Cinnamon's and xsettingsd for everything else: read from the settings manager's window and
//     followed through its property changes and manager changes;
//   - KDE's animation speed, `AnimationDurationFactor` in the [KDE] group of kdeglobals (0 = instant), in a
//     KDE session: read from the file and followed through file-system notifications;
//   - GNOME's `enable-animations` through the gsettings tool, in a GNOME session whose settings reach no
//     XSETTINGS manager (rare: GNOME runs one for X11 programs): asked once and followed by `gsettings
//     monitor`.
//
// The desktop's own setting wins over XSETTINGS in a KDE session (its XSETTINGS may be a copy made by a
// bridge); elsewhere XSETTINGS, the live setting of whatever desktop runs, comes first. A desktop that says
// nothing asks for nothing. Main thread.
#pragma once

#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillory {

// What the desktop's sources said (absent: no answer from that source).
struct DesktopMotionFacts {
    std::string currentDesktop; // XDG_CURRENT_DESKTOP, e.g. "KDE" or "ubuntu:GNOME"
    std::optional<std::int32_t> xsettingsEnableAnimations;
    std::optional<double> kdeAnimationDurationFactor;
    std::optional<bool> gnomeEnableAnimations;
};

// True: animations are to be left out; false: they are wanted; absent: the desktop says nothing.
[[nodiscard]] std::optional<bool> reducedMotionFrom(const DesktopMotionFacts& facts);
// Whether XDG_CURRENT_DESKTOP (a colon-separated list) names this desktop, ignoring case.
[[nodiscard]] bool namesDesktop(std::string_view currentDesktop, std::string_view name);

// The integer settings of an XSETTINGS property value (strings and colours are skipped); absent when the
// data is not a well-formed settings block.
[[nodiscard]] std::optional<std::map<std::string, std::int32_t>> xsettingsIntegers(std::string_view data);
// `AnimationDurationFactor` of the [KDE] group in the text of a kdeglobals file.
[[nodiscard]] std::optional<double> kdeAnimationDurationFactor(std::string_view kdeglobals);
// The value in a line that `gsettings get` ("false") or `gsettings monitor` ("enable-animations: false")
// prints.
[[nodiscard]] std::optional<bool> gnomeEnableAnimations(std::string_view line);

class DesktopMotionWatcher final : public QObject {
    Q_OBJECT
public:
    struct Sources {
        QString display;            // the X display of XSETTINGS (empty: DISPLAY); unreachable: no XSETTINGS
        std::string currentDesktop; // XDG_CURRENT_DESKTOP
        QString kdeglobals;         // the kdeglobals file (empty: $XDG_CONFIG_HOME/kdeglobals)
        bool useGsettings = true;   // ask the gsettings tool in a GNOME session without XSETTINGS
    };

    // Reads every source at once; follows them from then on.
    explicit DesktopMotionWatcher(QObject* parent = nullptr);
    explicit DesktopMotionWatcher(Sources sources, QObject* parent = nullptr);
    ~DesktopMotionWatcher() override;

    [[nodiscard]] const DesktopMotionFacts& facts() const { return facts_; }
    [[nodiscard]] std::optional<bool> reducedMotion() const { return reducedMotionFrom(facts_); }

Q_SIGNALS:
    // The desktop's answer changed (absent: it says nothing now).
    void reducedMotionChanged(std::optional<bool> reduce);

private:
    class XSettings;
    void readKdeGlobals();
    void startGsettings();
    void update(const std::function<void(DesktopMotionFacts&)>& change);

    Sources sources_;
    DesktopMotionFacts facts_;
    std::unique_ptr<XSettings> xsettings_;
};

} // namespace quillory
