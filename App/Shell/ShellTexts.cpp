// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShellTexts.h"

#include <QCoreApplication>

namespace quillory::shell::texts {

namespace {
// Written out at each text so that lupdate finds the context and the key.
QString translate(const char* context, const char* english) {
    // Looks the text up in the installed translators at each call and returns the English when
    // none has it. A string already handed out does not change: after a language change the caller
    // has to ask again. No disambiguation is passed, so equal English texts share one translation.
    return QCoreApplication::translate(context, english);
}
} // namespace

// Does not go through translate(), so the name is the same in every language.
QString applicationName() {
    return QStringLiteral("Quillory");
}
QString settingsTitle() {
    return translate("Quillory", "Quillory Settings");
}
QString onboardingTitle() {
    return translate("Quillory", "Welcome to Quillory");
}
QString pausedToolTip() {
    return translate("Quillory", "Quillory (drag triggers paused)");
}

QString whereQuilloryIs(bool hotKey) {
    // Two whole texts rather than one with an optional part, so each can be translated with its
    // own word order. Without the hot key, starting the application again is the one way back that
    // is named.
    return hotKey
               ? translate("Quillory",
                           "Quillory keeps running without a tray icon: Ctrl+Shift+D opens it, and starting "
                           "it again opens its settings.")
               : translate("Quillory",
                           "Quillory keeps running without a tray icon: starting it again opens its "
                           "settings.");
}
QString showIsland() {
    return translate("Quillory", "Show Island");
}
// The hour is part of the wording, not filled in from a value: another pause length needs a new
// text here and in the translations.
QString pauseTriggers() {
    return translate("Quillory", "Pause Drag Triggers for 1 Hour");
}
QString resumeTriggers() {
    return translate("Quillory", "Resume Drag Triggers");
}
// The ellipsis is a single character and belongs to the key; three dots would make a different key
// and miss the existing translation.
QString tryTheDemo() {
    return translate("Quillory", "Try the Demo…");
}
QString settingsMenuItem() {
    return translate("Quillory", "Settings…");
}
QString quitApplication() {
    return translate("Quillory", "Quit Quillory");
}

QString summonSection() {
    return translate("Quillory", "Summon the island");
}
// Linux screens have no camera housing: the zone is a band at the top centre of each screen.
QString notchZone() {
    return translate("Quillory", "Top centre of the screen");
}
// SettingsView stores its controls under their row label, so two rows with the same text, in
// English or in a translation, would compete for one entry. Keep row labels distinct.
QString rightEdge() {
    return translate("Quillory", "Right screen edge");
}
QString leftEdge() {
    return translate("Quillory", "Left screen edge");
}
QString shakeWhileDragging() {
    return translate("Quillory", "Shake while dragging");
}
QString shakeOff() {
    return translate("Quillory", "Off");
}
QString shakeGentle() {
    return translate("Quillory", "Gentle");
}
QString shakeNormal() {
    return translate("Quillory", "Normal");
}
QString shakeSensitive() {
    return translate("Quillory", "Sensitive");
}
// Spells the keys out, as whereQuilloryIs() does, so a different shortcut means editing both.
QString globalShortcut() {
    return translate("Quillory", "Global shortcut Ctrl+Shift+D");
}
QString silenceDuringFullScreen() {
    return translate("Quillory", "Stay quiet during full-screen videos and presentations");
}
// The compiler joins the adjacent literals into one key, so each piece keeps its trailing space;
// dropping one would glue two words together and change the key. The text also states a default,
// which has to stay in step with the preferences.
QString summonNote() {
    return translate(
        "Quillory",
        "Screen edges are off by default. When one is on, the island opens a little before the pointer "
        "reaches it, so you never touch the edge itself (that is where many desktops switch "
        "workspaces). No special permission is needed.");
}
QString feelSection() {
    return translate("Quillory", "Feel");
}
QString soundEffects() {
    return translate("Quillory", "Sound effects");
}
QString openAtLogin() {
    return translate("Quillory", "Open at login");
}
QString renameSection() {
    return translate("Quillory", "AI Rename");
}
QString renameModeLabel() {
    return translate("Quillory", "Mode");
}
QString renameSafeCopy() {
    return translate("Quillory", "Make a renamed copy (original untouched)");
}
QString renameInPlace() {
    return translate("Quillory", "Rename the original file in place (can be undone)");
}
QString nameLanguage() {
    return translate("Quillory", "Name language");
}
QString languageAutomatic() {
    return translate("Quillory", "Match the text in the file");
}
QString languageEnglish() {
    return translate("Quillory", "English");
}
QString languageChinese() {
    return translate("Quillory", "Chinese");
}
// A statement about what the naming code does, not something enforced here: a change to that code
// has to be checked against this wording.
QString renameNote() {
    return translate("Quillory",
                     "Phone numbers, card numbers, emails and API keys are never put into file names.");
}
QString quickActionsSection() {
    return translate("Quillory", "Quick Actions");
}
QString quickActionsNote() {
    return translate(
        "Quillory",
        "If your panel has no system tray, the Quillory icon is not shown. Open Quillory again from "
        "the applications menu to come back to these settings.");
}
QString aboutSection() {
    return translate("Quillory", "About");
}
// Just the label; the number is a separate string that SettingsView receives in its constructor.
QString version() {
    return translate("Quillory", "Version");
}
QString aboutNote() {
    return translate(
        "Quillory",
        "Quillory is made by Brenwick, the studio behind Lumatern and Corvanel. Everything runs on your "
        "computer: no uploads, no account, no background drain.");
}

// This and the next two texts open with the same words but are three separate keys. A change to
// the shared part has to be made in all three, and in each one's translation.
QString gnomeShellExtensionMissing() {
    return translate("Quillory",
                     "On GNOME with Wayland, Quillory sees drags that start in other programs, takes its "
                     "shortcut and shows its icon in the top bar only through its GNOME Shell extension, "
                     "which this session does not have. "
                     "Install Quillory's package, then log out and back in.");
}
QString gnomeShellExtensionOff(const QString& uuid) {
    // The placeholder is filled after the lookup, because the key contains a literal %1; filling
    // it first would make a key no translation has. Each translation has to keep %1, or the
    // command loses its argument. With the uuid "a@b" the text ends in "gnome-extensions enable
    // a@b".
    return translate("Quillory",
                     "On GNOME with Wayland, Quillory sees drags that start in other programs, takes its "
                     "shortcut and shows its icon in the top bar only through its GNOME Shell extension, "
                     "which is turned off. Turn on "
                     "Quillory in the Extensions app, or run: gnome-extensions enable %1")
        .arg(uuid);
}
QString gnomeShellExtensionsAllOff() {
    // Names two switches in order, since turning on Quillory alone has no effect while extensions
    // as a whole are off.
    return translate("Quillory",
                     "On GNOME with Wayland, Quillory sees drags that start in other programs, takes its "
                     "shortcut and shows its icon in the top bar only through its GNOME Shell extension, but "
                     "extensions are turned off in "
                     "this session. Turn on Extensions, then Quillory, in the Extensions app.");
}
QString onboardingHeadline() {
    return translate("Quillory", "Wiggle a file to open Quillory");
}
QString onboardingSubtitle() {
    return translate("Quillory", "No need to reach the screen edge: wiggle in place.");
}
// Says where the sample is, so moving it to another side of the window needs a new text.
QString stepPickUp() {
    return translate("Quillory",
                     "Press and hold the screenshot on the left, start dragging, and don't let go");
}
// The count agrees with the cartoon's timing in ShellMetrics.h: two full swings in 1.2 seconds,
// the span from kWiggleStart 0.3 to kWiggleEnd 1.5.
QString stepWiggle() {
    return translate("Quillory", "Wiggle it left and right twice: the island appears next to the pointer");
}
// Identifies the target by name and colour; both have to match the bubble the island shows.
QString stepDrop() {
    return translate("Quillory", "Drop it on Beautify (the orange bubble)");
}
QString onboardingDone() {
    return translate(
        "Quillory",
        "Done! The result is on the island. Drag it straight into your file manager, a browser or a chat "
        "window.");
}
// Describes the same place as notchZone(), so the two should change together.
QString onboardingFooter() {
    return translate("Quillory",
                     "You can also drag files up to the top centre of the screen. Everything stays on your "
                     "computer.");
}
QString startUsing() {
    return translate("Quillory", "Start Using Quillory");
}
QString skip() {
    return translate("Quillory", "Skip");
}
QString dragMe() {
    return translate("Quillory", "Drag me");
}
QString likeThis() {
    return translate("Quillory", "Like this");
}

} // namespace quillory::shell::texts
