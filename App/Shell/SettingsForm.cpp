// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsForm.h"

#include "ShellTexts.h"

#include <algorithm>
#include <utility>

namespace quillory::shell {
namespace {

using Preferences = QuilloryPreferences;

// The field that `path` reaches from `record`: a member, or a member of a member.
template <class Record, class Member, class... Rest>
auto& field(Record& record, Member member, Rest... rest) {
    // Takes one member pointer per step. For triggerZones and then notch, the first call steps
    // into the zones and the second, with nothing left to follow, answers the notch field. The
    // result is a reference, const when the record is, so one path serves both reading and
    // writing.
    if constexpr (sizeof...(Rest) == 0) {
        return record.*member;
    } else {
        return field(record.*member, rest...);
    }
}

// A switch bound to the Boolean that `path` reaches from the preferences.
template <class... Path> SettingsRow toggleRow(const QString& label, Path... path) {
    // The path is captured by value because the two functions outlive this call. Writing any
    // option other than 1 turns the preference off.
    return {SettingsControl::toggle,
            label,
            {},
            {[path...](const Preferences& p) { return field(p, path...) ? 1 : 0; },
             [path...](Preferences& p, int option) { field(p, path...) = option == 1; }}};
}

// A choice among `options` (each a text and the value it stands for), bound to `member`. A value missing
// from the options shows the first.
template <class Value>
SettingsRow choiceRow(SettingsControl control, const QString& label, Value Preferences::*member,
                      std::vector<std::pair<QString, Value>> options) {
    // The texts go into the row and the values into the two functions. Both lists keep the same
    // order, so the index of a text is also the index of its value.
    QStringList texts;
    std::vector<Value> values;
    for (auto& [text, value] : options) {
        texts << std::move(text);
        values.push_back(value);
    }
    return {control,
            label,
            texts,
            {[member, values](const Preferences& p) {
                 // With the shake options off, low, normal and high, a stored normal is found at
                 // index 2, and that is the option shown.
                 const auto found = std::find(values.begin(), values.end(), p.*member);
                 return found == values.end() ? 0 : static_cast<int>(found - values.begin());
             },
             [member, values](Preferences& p, int option) {
                 // Throws std::out_of_range for an option outside the list; a negative one turns
                 // into a huge index and throws as well.
                 p.*member = values.at(static_cast<std::size_t>(option));
             }}};
}

} // namespace

// Builds the sections anew on each call. The labels are more than text: SettingsView finds a row's
// control by its label, so each non-empty label has to be unique, and an empty one makes the row
// span the form. Rows written without toggleRow() or choiceRow() have empty binding functions,
// which throw when called, so look at the control's kind before using them.
std::vector<SettingsSection> settingsFormSections() {
    using C = SettingsControl;
    return {
        {texts::summonSection(),
         {
             toggleRow(texts::notchZone(), &Preferences::triggerZones, &TriggerZones::notch),
             // The right edge is listed before the left.
             toggleRow(texts::rightEdge(), &Preferences::triggerZones, &TriggerZones::rightEdge),
             toggleRow(texts::leftEdge(), &Preferences::triggerZones, &TriggerZones::leftEdge),
             choiceRow(C::picker, texts::shakeWhileDragging(), &Preferences::shakeSensitivity,
                       {{texts::shakeOff(), ShakeSensitivity::off},
                        {texts::shakeGentle(), ShakeSensitivity::low},
                        {texts::shakeNormal(), ShakeSensitivity::normal},
                        {texts::shakeSensitive(), ShakeSensitivity::high}}),
             toggleRow(texts::globalShortcut(), &Preferences::globalHotkeyEnabled),
             toggleRow(texts::silenceDuringFullScreen(), &Preferences::silenceDuringFullScreen),
         },
         texts::summonNote()},
        {texts::feelSection(),
         {
             toggleRow(texts::soundEffects(), &Preferences::soundEffectsEnabled),
             {C::autostart, texts::openAtLogin()},
         },
         {}},
        {texts::renameSection(),
         {
             choiceRow(C::radioGroup, texts::renameModeLabel(), &Preferences::renameMode,
                       {{texts::renameSafeCopy(), RenameMode::safeCopy},
                        {texts::renameInPlace(), RenameMode::inPlace}}),
             choiceRow(C::picker, texts::nameLanguage(), &Preferences::renameLanguage,
                       {{texts::languageAutomatic(), RenameLanguagePreference::automatic},
                        {texts::languageEnglish(), RenameLanguagePreference::english},
                        {texts::languageChinese(), RenameLanguagePreference::chinese}}),
         },
         texts::renameNote()},
        {texts::quickActionsSection(),
         {{C::islandAndPause, {}}, {C::demoAndQuit, {}}},
         texts::quickActionsNote()},
        {texts::aboutSection(), {{C::version, texts::version()}}, texts::aboutNote()},
    };
}

} // namespace quillory::shell
