// SPDX-License-Identifier: GPL-3.0-or-later
// Every text the shell shows: window titles, the tray menu, the settings form and the onboarding. The
// English text is the translation key (context "Quillory"), so a missing translation shows English. Texts
// that would name another desktop's programs or hardware say what a Linux desktop has instead.
#pragma once

#include <QString>

namespace quillory::shell::texts {

[[nodiscard]] QString applicationName(); // "Quillory"
[[nodiscard]] QString settingsTitle();   // "Quillory Settings"
[[nodiscard]] QString onboardingTitle(); // "Welcome to Quillory"
[[nodiscard]] QString pausedToolTip();   // the tray icon's tooltip while the drag triggers are paused

// Tray menu and the quick actions of the settings.
[[nodiscard]] QString showIsland();
// Said once, at the end of the first lesson, where the session shows no tray icon of Quillory's: where to
// find it. `hotKey`: the global shortcut is on.
[[nodiscard]] QString whereQuilloryIs(bool hotKey);
[[nodiscard]] QString pauseTriggers();
[[nodiscard]] QString resumeTriggers();
[[nodiscard]] QString tryTheDemo();
[[nodiscard]] QString settingsMenuItem();
[[nodiscard]] QString quitApplication();

// Settings.
[[nodiscard]] QString summonSection();
[[nodiscard]] QString notchZone();
[[nodiscard]] QString rightEdge();
[[nodiscard]] QString leftEdge();
[[nodiscard]] QString shakeWhileDragging();
[[nodiscard]] QString shakeOff();
[[nodiscard]] QString shakeGentle();
[[nodiscard]] QString shakeNormal();
[[nodiscard]] QString shakeSensitive();
[[nodiscard]] QString globalShortcut();
[[nodiscard]] QString silenceDuringFullScreen();
[[nodiscard]] QString summonNote();
[[nodiscard]] QString feelSection();
[[nodiscard]] QString soundEffects();
[[nodiscard]] QString openAtLogin();
[[nodiscard]] QString renameSection();
[[nodiscard]] QString renameModeLabel();
[[nodiscard]] QString renameSafeCopy();
[[nodiscard]] QString renameInPlace();
[[nodiscard]] QString nameLanguage();
[[nodiscard]] QString languageAutomatic();
[[nodiscard]] QString languageEnglish();
[[nodiscard]] QString languageChinese();
[[nodiscard]] QString renameNote();
[[nodiscard]] QString quickActionsSection();
[[nodiscard]] QString quickActionsNote();
[[nodiscard]] QString aboutSection();
[[nodiscard]] QString version();
[[nodiscard]] QString aboutNote();

// The GNOME Shell extension, in the onboarding and the settings while it is missing or off.
[[nodiscard]] QString gnomeShellExtensionMissing();
[[nodiscard]] QString gnomeShellExtensionOff(const QString& uuid);
[[nodiscard]] QString gnomeShellExtensionsAllOff();

// Onboarding.
[[nodiscard]] QString onboardingHeadline();
[[nodiscard]] QString onboardingSubtitle();
[[nodiscard]] QString stepPickUp();
[[nodiscard]] QString stepWiggle();
[[nodiscard]] QString stepDrop();
[[nodiscard]] QString onboardingDone();
[[nodiscard]] QString onboardingFooter();
[[nodiscard]] QString startUsing();
[[nodiscard]] QString skip();
[[nodiscard]] QString dragMe();
[[nodiscard]] QString likeThis();

} // namespace quillory::shell::texts
