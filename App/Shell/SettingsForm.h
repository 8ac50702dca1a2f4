// SPDX-License-Identifier: GPL-3.0-or-later
// The settings form as plain data: its sections in order, each row's label and kind of control, and for a
// preference the field of QuilloryPreferences that the control shows and writes. SettingsView builds the
// widgets from this; the bindings are plain functions, so what each control does is checked without a window.
//
// The haptics switch is not listed: Linux desktops give no trackpad feedback, though the preference is kept.
#pragma once

#include "QuilloryPreferences.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace quillory::shell {

enum class SettingsControl {
    toggle,         // a switch bound to a Boolean preference
    picker,         // a pop-up menu of the row's options, bound to a preference
    radioGroup,     // the row's options as stacked radio buttons, bound to a preference
    autostart,      // the switch of the session's autostart entry (not a preference)
    version,        // the application's version as selectable text
    islandAndPause, // "Show Island" and the pause or resume button, across the row
    demoAndQuit,    // "Try the Demo…" and "Quit Quillory" at the two ends of the row
};

// A preference seen as the option a control shows: a switch has two (0 off, 1 on), a picker or radio group
// one per entry of its row's options.
struct PreferenceBinding {
    std::function<int(const QuilloryPreferences&)> shownOption;
    std::function<void(QuilloryPreferences&, int option)> choose;
};

struct SettingsRow {
    SettingsControl control;
    QString label;                  // empty for the rows of buttons, which span the whole row
    QStringList options = {};       // of a picker or radio group, in order
    PreferenceBinding binding = {}; // empty for the controls that are not preferences
};

struct SettingsSection {
    QString header;
    std::vector<SettingsRow> rows;
    QString note; // the explanatory note that closes the section; empty for none
};

// Summon the island; Feel; AI Rename; Quick Actions; About.
[[nodiscard]] std::vector<SettingsSection> settingsFormSections();

} // namespace quillory::shell
