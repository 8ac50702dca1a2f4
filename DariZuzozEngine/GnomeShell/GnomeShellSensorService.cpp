// SPDX-License-Identifier: GPL-3.0-or-later
#include "GnomeShellSensorService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QVariantMap>

namespace quillory::gnome {

namespace {

// Serves a D-Bus object through which GNOME Shell reports drags and hot key presses, and passes
// accepted calls on as Qt signals. The constructor tracks which connection owns the shell's bus
// name, and the exported slots act only after fromShell() has compared the caller with that owner.
// Attachment lasts until Detach or a change of owner. In the other direction, setHotKey()
// announces a new accelerator on the bus.
constexpr double kMicrosecondsPerSecond = 1e6;

} // namespace

GnomeShellSensorService::GnomeShellSensorService(QDBusConnection bus, const QString& busName)
    : bus_(std::move(bus)) {
    if (!bus_.isConnected()) {
        return;
    }
    shellWatcher_ = new QDBusServiceWatcher(QString::fromLatin1(kShellBusName), bus_,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(shellWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                shellOwner_ = newOwner;
                setAttached(false); // a new shell attaches anew; a gone one is gone
            });
    // The watcher reports only later changes, so a shell that is already running has to be asked
    // for here. Without a valid reply the owner stays unset until the watcher reports one.
    if (QDBusConnectionInterface* daemon = bus_.interface()) {
        const QDBusReply<QString> owner = daemon->serviceOwner(QString::fromLatin1(kShellBusName));
        if (owner.isValid()) {
            shellOwner_ = owner.value();
        }
    }
    // The object is exported before the name is claimed, so a client that sees the name appear
    // finds the object there. If the first step fails, the name is not requested.
    serving_ = bus_.registerObject(QString::fromLatin1(kObjectPath), this,
                                   QDBusConnection::ExportScriptableSlots |
                                       QDBusConnection::ExportScriptableProperties) &&
               bus_.registerService(busName);
    if (!serving_) {
        bus_.unregisterObject(QString::fromLatin1(kObjectPath));
    }
}

GnomeShellSensorService::~GnomeShellSensorService() {
    if (serving_) {
        bus_.unregisterObject(QString::fromLatin1(kObjectPath));
    }
}

void GnomeShellSensorService::setHotKey(const QString& accelerator) {
    if (accelerator == hotKey_) {
        return;
    }
    hotKey_ = accelerator;
    if (!serving_) {
        return;
    }
    QDBusMessage changed = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("PropertiesChanged"));
    // The arguments are the interface, the changed values and the invalidated names. The last list
    // is empty because the new value travels in the map.
    changed << QString::fromLatin1(kInterface) << QVariantMap{{QStringLiteral("HotKey"), hotKey_}}
            << QStringList();
    bus_.send(changed);
}

bool GnomeShellSensorService::fromShell() {
    if (!calledFromDBus()) {
        return true; // a direct call (tests)
    }
    // The sender is given as a unique connection name, which is why the owner is stored rather
    // than the well-known name. With no known owner, every bus call is refused.
    if (!shellOwner_.isEmpty() && message().service() == shellOwner_) {
        return true;
    }
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only GNOME Shell may call this interface"));
    return false;
}

void GnomeShellSensorService::setAttached(bool attached) {
    // Repeated Attach calls, or an owner change while detached, emit nothing.
    if (attached == attached_) {
        return;
    }
    attached_ = attached;
    Q_EMIT extensionAttachedChanged(attached);
}

void GnomeShellSensorService::Attach(uint /*version*/) {
    if (fromShell()) {
        setAttached(true);
    }
}

void GnomeShellSensorService::Detach() {
    if (fromShell()) {
        setAttached(false);
    }
}

void GnomeShellSensorService::DragBegan(const QStringList& types, double x, double y, qlonglong time,
                                        bool fullScreen) {
    if (fromShell()) {
        // Times arrive in microseconds: 2500000 is passed on as 2.5 seconds.
        Q_EMIT dragBegan(types, QPointF(x, y), double(time) / kMicrosecondsPerSecond, fullScreen);
    }
}

void GnomeShellSensorService::DragMoved(double x, double y, qlonglong time) {
    if (fromShell()) {
        Q_EMIT dragMoved(QPointF(x, y), double(time) / kMicrosecondsPerSecond);
    }
}

void GnomeShellSensorService::DragEnded(double x, double y) {
    if (fromShell()) {
        Q_EMIT dragEnded(QPointF(x, y));
    }
}

void GnomeShellSensorService::HotKeyPressed(double x, double y) {
    if (fromShell()) {
        Q_EMIT hotKeyPressed(QPointF(x, y));
    }
}

} // namespace quillory::gnome
