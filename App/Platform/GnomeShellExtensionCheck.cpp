// SPDX-License-Identifier: GPL-3.0-or-later
#include "GnomeShellExtensionCheck.h"

#include "GnomeShellExtensionID.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>

namespace quillory {
namespace {

// Decides whether to suggest installing or turning on the GNOME Shell extension, and keeps that
// answer current. A pure function derives the notice from session facts; the watch fills in the
// facts that only the shell knows, through two D-Bus calls made one after the other. It asks once
// at the start and again whenever the shell reports a change of this extension, and signals only
// when the derived notice differs. Outside a matching session, or without a bus connection, it
// asks nothing.
const QString kShellService = QStringLiteral("org.gnome.Shell");
const QString kShellPath = QStringLiteral("/org/gnome/Shell");
const QString kExtensionsInterface = QStringLiteral("org.gnome.Shell.Extensions");

// The shell's ExtensionState values (the same from GNOME Shell 43 on).
enum ShellExtensionState {
    kEnabled = 1,
    kDisabled = 2,
    kError = 3,
    kOutOfDate = 4,
    kInitialized = 6, // installed, never turned on in this session
    kUninstalled = 99,
};

} // namespace

// The desktop variable can hold several names, so "ubuntu:GNOME" matches. The second test ignores
// that name: a Wayland display with Qt on xcb means the program runs through XWayland.
bool isGnomeWaylandSession(const GnomeSessionFacts& facts) {
    const bool gnome =
        facts.currentDesktop.split(QLatin1Char(':')).contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
    return (gnome && facts.sessionType == QLatin1String("wayland")) ||
           (facts.waylandDisplay && facts.qtPlatform == QLatin1String("xcb"));
}

GnomeShellExtensionNotice gnomeShellExtensionNotice(const GnomeSessionFacts& facts) {
    using Notice = GnomeShellExtensionNotice;
    // Absent info means the shell gave no usable answer, so nothing is suggested; an empty map is
    // an answer and leads to the install notice.
    if (!isGnomeWaylandSession(facts) || !facts.extensionInfo) {
        return Notice::none;
    }
    if (facts.extensionInfo->isEmpty()) {
        return Notice::install;
    }
    bool known = false;
    const double state = facts.extensionInfo->value(QStringLiteral("state")).toDouble(&known);
    // A missing or non-numeric state is treated as unknown, not as 0.
    if (!known) {
        return Notice::none;
    }
    switch (static_cast<int>(state)) {
    case kUninstalled:
        return Notice::install;
    case kEnabled:
    case kDisabled:
    case kInitialized:
        // The switch for all user extensions comes first: while it is off, even an extension in
        // the enabled state gets the notice to turn extensions on.
        if (!facts.userExtensionsEnabled) {
            return Notice::turnOnExtensions;
        }
        return static_cast<int>(state) == kEnabled ? Notice::none : Notice::turnOn;
    case kError:
    case kOutOfDate:
    default:
        // It can't run in this shell (or is on its way): turning it on would change nothing.
        return Notice::none;
    }
}

// Leaves the extension info unset, so the notice stays none until a watch has asked the shell.
GnomeSessionFacts currentGnomeSessionFacts() {
    GnomeSessionFacts facts;
    facts.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    facts.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    facts.waylandDisplay = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    facts.qtPlatform = QGuiApplication::platformName();
    return facts;
}

GnomeShellExtensionWatch::GnomeShellExtensionWatch(QDBusConnection bus, GnomeSessionFacts facts,
                                                   QObject* parent)
    : QObject(parent), bus_(std::move(bus)), facts_(std::move(facts)) {
    facts_.extensionInfo.reset();
    if (!isGnomeWaylandSession(facts_) || !bus_.isConnected()) {
        return;
    }
    // Connected before the first question, so a change that happens while the answer is under way
    // triggers another one.
    bus_.connect(kShellService, kShellPath, kExtensionsInterface, QStringLiteral("ExtensionStateChanged"),
                 this, SLOT(stateChanged(QString, QVariantMap)));
    ask();
}

void GnomeShellExtensionWatch::stateChanged(const QString& uuid, const QVariantMap&) {
    // Turning off all the user's extensions changes each one's state: this one's report covers that too.
    if (uuid == QLatin1String(kGnomeShellExtensionUUID)) {
        ask();
    }
}

// The second call starts when the first has finished, and its handler stores both answers
// together, so the notice is never derived from a new switch and an old state. The watchers are
// children of this object, so no handler runs after it is gone.
void GnomeShellExtensionWatch::ask() {
    QDBusMessage enabled = QDBusMessage::createMethodCall(
        kShellService, kShellPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    enabled << kExtensionsInterface << QStringLiteral("UserExtensionsEnabled");
    auto* enabledCall = new QDBusPendingCallWatcher(bus_.asyncCall(enabled), this);
    connect(enabledCall, &QDBusPendingCallWatcher::finished, this, [this, enabledCall] {
        enabledCall->deleteLater();
        const QDBusPendingReply<QDBusVariant> enabledReply = *enabledCall;
        // A shell without the property runs the user's extensions.
        const bool userExtensionsEnabled = !enabledReply.isValid() || enabledReply.value().variant().toBool();
        QDBusMessage info = QDBusMessage::createMethodCall(kShellService, kShellPath, kExtensionsInterface,
                                                           QStringLiteral("GetExtensionInfo"));
        info << QString::fromLatin1(kGnomeShellExtensionUUID);
        auto* infoCall = new QDBusPendingCallWatcher(bus_.asyncCall(info), this);
        connect(infoCall, &QDBusPendingCallWatcher::finished, this, [this, infoCall, userExtensionsEnabled] {
            infoCall->deleteLater();
            const QDBusPendingReply<QVariantMap> infoReply = *infoCall;
            // Taken before the facts change, since the notice is derived from them. A move from
            // disabled to initialized, for example, keeps the turn-on notice and signals nothing.
            const GnomeShellExtensionNotice before = notice();
            // Cleared first so that a failed call drops the old answer and the notice falls back
            // to none.
            facts_.extensionInfo.reset();
            if (infoReply.isValid()) {
                facts_.extensionInfo = infoReply.value();
            }
            facts_.userExtensionsEnabled = userExtensionsEnabled;
            if (notice() != before) {
                Q_EMIT noticeChanged();
            }
        });
    });
}

} // namespace quillory
