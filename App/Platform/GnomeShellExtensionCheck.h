// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the user should be told to install or turn on the project's GNOME Shell extension. On GNOME on
// Wayland the application hears of drags that begin in Wayland programs, and of the hot key while a Wayland
// window has the focus, only through that extension; without it the island still works for X11 programs, so
// nothing stops, but the user is told once, in the lesson and in the settings, what turns it on. Everywhere
// else (X11 sessions, other desktops, a shell that does not answer, an extension the shell cannot run)
// nothing is said.
//
// The decision is a plain function of the session's facts; GnomeShellExtensionWatch gathers them from the
// environment and from the shell (org.gnome.Shell.Extensions on the session bus) and follows the extension's
// state as it changes.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace quillory {

struct GnomeSessionFacts {
    QString sessionType;         // XDG_SESSION_TYPE
    QString currentDesktop;      // XDG_CURRENT_DESKTOP: desktop names separated by colons
    bool waylandDisplay = false; // WAYLAND_DISPLAY is set
    QString qtPlatform;          // the Qt platform the application runs on ("xcb")
    // The shell's GetExtensionInfo for the extension (empty when the shell does not know it); none when the
    // shell could not be asked.
    std::optional<QVariantMap> extensionInfo;
    bool userExtensionsEnabled = true; // the shell's switch for all extensions of users
};

enum class GnomeShellExtensionNotice {
    none,    // nothing to say
    install, // the shell does not know the extension: it is not installed, or the session predates it
    turnOn,  // installed, but turned off
    // installed, but the shell runs none of the user's extensions (the Extensions app's main switch is off),
    // which turning on this one alone does not change
    turnOnExtensions,
};

// A GNOME session on Wayland: so the session says, or a Wayland display beside the X11 one the application
// runs on (XWayland).
[[nodiscard]] bool isGnomeWaylandSession(const GnomeSessionFacts& facts);

[[nodiscard]] GnomeShellExtensionNotice gnomeShellExtensionNotice(const GnomeSessionFacts& facts);

// The session's facts from this process's environment and Qt, without the shell's answers.
[[nodiscard]] GnomeSessionFacts currentGnomeSessionFacts();

// Asks the shell about the extension when the session is GNOME on Wayland, and asks again whenever the shell
// reports that the extension's state changed. Main thread only.
class GnomeShellExtensionWatch final : public QObject {
    Q_OBJECT
public:
    GnomeShellExtensionWatch(QDBusConnection bus, GnomeSessionFacts facts, QObject* parent = nullptr);

    [[nodiscard]] GnomeShellExtensionNotice notice() const { return gnomeShellExtensionNotice(facts_); }

Q_SIGNALS:
    void noticeChanged();

private Q_SLOTS:
    void stateChanged(const QString& uuid, const QVariantMap& info);

private:
    void ask();

    QDBusConnection bus_;
    GnomeSessionFacts facts_;
};

} // namespace quillory
