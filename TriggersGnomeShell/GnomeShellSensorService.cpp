// SPDX-License-Identifier: GPL-3.0-or-later
#include "GnomeShellSensorService.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QVariantMap>

#include <algorithm>

namespace quillory::gnome {

namespace {

constexpr double kMicrosecondsPerSecond = 1e6;

} // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const ShellMenuEntry& entry) {
    argument.beginStructure();
    argument << entry.id << entry.title << entry.kind << entry.enabled << entry.checked;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ShellMenuEntry& entry) {
    argument.beginStructure();
    argument >> entry.id >> entry.title >> entry.kind >> entry.enabled >> entry.checked;
    argument.endStructure();
    return argument;
}

GnomeShellSensorService::GnomeShellSensorService(QDBusConnection bus, const QString& busName)
    : bus_(std::move(bus)) {
    qDBusRegisterMetaType<ShellMenuEntry>();
    qDBusRegisterMetaType<ShellMenu>();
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
    if (QDBusConnectionInterface* daemon = bus_.interface()) {
        const QDBusReply<QString> owner = daemon->serviceOwner(QString::fromLatin1(kShellBusName));
        if (owner.isValid()) {
            shellOwner_ = owner.value();
        }
    }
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
    announce({{QStringLiteral("HotKey"), hotKey_}});
}

void GnomeShellSensorService::setMenu(const ShellMenu& entries, bool paused) {
    QVariantMap changed;
    if (entries != menu_) {
        menu_ = entries;
        changed.insert(QStringLiteral("Menu"), QVariant::fromValue(menu_));
    }
    if (paused != paused_) {
        paused_ = paused;
        changed.insert(QStringLiteral("Paused"), paused_);
    }
    if (!changed.isEmpty()) {
        announce(changed);
    }
}

void GnomeShellSensorService::announce(const QVariantMap& changed) {
    if (!serving_) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(kInterface) << changed << QStringList();
    bus_.send(signal);
}

bool GnomeShellSensorService::fromShell() {
    if (!calledFromDBus()) {
        return true; // a direct call (tests)
    }
    if (!shellOwner_.isEmpty() && message().service() == shellOwner_) {
        return true;
    }
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only GNOME Shell may call this interface"));
    return false;
}

void GnomeShellSensorService::setAttached(bool attached) {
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

void GnomeShellSensorService::MenuEntryChosen(const QString& id, double x, double y) {
    if (!fromShell()) {
        return;
    }
    // Only what the menu offers now: an entry that has gone (an update check no longer possible) or is
    // disabled does nothing.
    const bool offered = std::any_of(menu_.begin(), menu_.end(), [&](const ShellMenuEntry& entry) {
        return entry.kind == QLatin1String("item") && entry.enabled && entry.id == id;
    });
    if (!offered) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such menu entry: ") + id);
        return;
    }
    Q_EMIT menuEntryChosen(id, QPointF(x, y));
}

} // namespace quillory::gnome
