// SPDX-License-Identifier: GPL-3.0-or-later
#include "KGlobalAccelHotKeyGrabber.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusServiceWatcher>

namespace quillory::kde {

namespace {

// setShortcut's flags: the keys are the default ones / the action is there now / take the keys as given,
// not those of the user's settings.
constexpr uint kIsDefault = 1;
constexpr uint kSetPresent = 2;
constexpr uint kNoAutoloading = 4;

// KWin answers at once; a stalled one costs the application at most this long, once.
constexpr int kCallTimeoutMs = 5000;

} // namespace

KGlobalAccelHotKeyGrabber::KGlobalAccelHotKeyGrabber(HotKeyGrabber& fallback, QDBusConnection bus,
                                                     QString componentName)
    : fallback_(fallback), bus_(std::move(bus)), component_(std::move(componentName)) {
    qDBusRegisterMetaType<QList<int>>();
    if (!bus_.isConnected()) {
        return;
    }
    watcher_ = new QDBusServiceWatcher(QString::fromLatin1(kServiceName), bus_,
                                       QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { serviceOwnerChanged(newOwner); });
    if (QDBusConnectionInterface* daemon = bus_.interface()) {
        const QDBusReply<QString> owner = daemon->serviceOwner(QString::fromLatin1(kServiceName));
        if (owner.isValid()) {
            owner_ = owner.value();
        }
    }
}

KGlobalAccelHotKeyGrabber::~KGlobalAccelHotKeyGrabber() {
    if (bound_) {
        unregisterKey();
    }
}

void KGlobalAccelHotKeyGrabber::setPressHandler(std::function<void(std::uint32_t)> handler) {
    onPress_ = handler;
    fallback_.setPressHandler(std::move(handler));
}

void KGlobalAccelHotKeyGrabber::setLossHandler(std::function<void(std::uint32_t)> handler) {
    onLoss_ = handler;
    fallback_.setLossHandler(std::move(handler));
}

std::optional<int> KGlobalAccelHotKeyGrabber::qtKey(const HotKeyCombination& combination) {
    const std::uint32_t keysym = combination.keysym;
    int key = 0;
    if (keysym >= 'a' && keysym <= 'z') {
        key = Qt::Key_A + int(keysym - 'a');
    } else if (keysym >= '0' && keysym <= '9') {
        key = Qt::Key_0 + int(keysym - '0');
    } else {
        return std::nullopt;
    }
    if (combination.modifiers & HotKeyCombination::control) {
        key |= Qt::CTRL;
    }
    if (combination.modifiers & HotKeyCombination::shift) {
        key |= Qt::SHIFT;
    }
    if (combination.modifiers & HotKeyCombination::alt) {
        key |= Qt::ALT;
    }
    if (combination.modifiers & HotKeyCombination::super) {
        key |= Qt::META;
    }
    return key;
}

bool KGlobalAccelHotKeyGrabber::grab(std::uint32_t id, const HotKeyCombination& combination) {
    if (bound_ || owner_.isEmpty() || !qtKey(combination)) {
        return fallback_.grab(id, combination);
    }
    std::optional<QString> path = registerKey(combination);
    if (!path) {
        return false; // another program's action holds the key
    }
    if (path->isEmpty()) {
        return fallback_.grab(id, combination); // KGlobalAccel did not answer
    }
    bound_ = Binding{id, combination, *path};
    listen(*path);
    return true;
}

void KGlobalAccelHotKeyGrabber::ungrab(std::uint32_t id) {
    if (!bound_ || bound_->id != id) {
        fallback_.ungrab(id);
        return;
    }
    unregisterKey();
    bound_.reset();
}

QStringList KGlobalAccelHotKeyGrabber::actionID() const {
    // Component and action: unique names, then the names a settings page would show.
    return {component_, QString::fromLatin1(kAction), QStringLiteral("Quillory"), QStringLiteral("Show Island")};
}

QDBusMessage KGlobalAccelHotKeyGrabber::call(const QString& method, const QVariantList& arguments) const {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QString::fromLatin1(kServiceName), QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface),
        method);
    message.setArguments(arguments);
    // Never start a KGlobalAccel of its own: the one KWin serves is the one that hears keys.
    message.setAutoStartService(false);
    return bus_.call(message, QDBus::Block, kCallTimeoutMs);
}

// Nothing: refused. An empty path: KGlobalAccel did not answer as it should.
std::optional<QString> KGlobalAccelHotKeyGrabber::registerKey(const HotKeyCombination& combination) {
    const QStringList action = actionID();
    const QList<int> keys{*qtKey(combination)};
    if (call(QStringLiteral("doRegister"), {action}).type() != QDBusMessage::ReplyMessage) {
        return QString();
    }
    const QDBusMessage granted = call(QStringLiteral("setShortcut"),
                                      {action, QVariant::fromValue(keys), kSetPresent | kNoAutoloading});
    if (granted.type() != QDBusMessage::ReplyMessage || granted.arguments().size() != 1) {
        unregisterKey();
        return QString();
    }
    const QList<int> grantedKeys = qdbus_cast<QList<int>>(granted.arguments().constFirst());
    if (!grantedKeys.contains(keys.constFirst())) {
        unregisterKey(); // leave nothing of a refused key behind
        return std::nullopt;
    }
    // Whether the key stuck is read back through the component below, not from this answer.
    static_cast<void>(
        call(QStringLiteral("setShortcut"), {action, QVariant::fromValue(keys), kIsDefault | kNoAutoloading}));
    const QDBusMessage component = call(QStringLiteral("getComponent"), {component_});
    if (component.type() != QDBusMessage::ReplyMessage || component.arguments().size() != 1) {
        unregisterKey();
        return QString();
    }
    const QString path = qdbus_cast<QDBusObjectPath>(component.arguments().constFirst()).path();
    if (path.isEmpty()) {
        unregisterKey();
    }
    return path;
}

void KGlobalAccelHotKeyGrabber::unregisterKey() {
    if (!listening_.isEmpty()) {
        bus_.disconnect(QString(), listening_, QString::fromLatin1(kComponentInterface),
                        QStringLiteral("globalShortcutPressed"), this, SLOT(shortcutPressed(QDBusMessage)));
        listening_.clear();
    }
    if (owner_.isEmpty()) {
        return;
    }
    const QDBusMessage reply =
        call(QStringLiteral("unregister"), {component_, QString::fromLatin1(kAction)});
    if (reply.type() == QDBusMessage::ErrorMessage &&
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
        // The name before KDE Frameworks 5.90; if that fails too, there is nothing left to undo.
        static_cast<void>(call(QStringLiteral("unRegister"), {actionID()}));
    }
}

void KGlobalAccelHotKeyGrabber::listen(const QString& path) {
    // From any sender as far as the bus goes: the slot hears only the owner of org.kde.kglobalaccel, also
    // of a signal sent to this connection alone, which no match rule keeps out.
    bus_.connect(QString(), path, QString::fromLatin1(kComponentInterface),
                 QStringLiteral("globalShortcutPressed"), this, SLOT(shortcutPressed(QDBusMessage)));
    listening_ = path;
}

void KGlobalAccelHotKeyGrabber::shortcutPressed(const QDBusMessage& message) {
    if (!bound_ || owner_.isEmpty() || message.service() != owner_ || message.path() != bound_->path) {
        return;
    }
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).toString() != component_ ||
        arguments.at(1).toString() != QLatin1String(kAction)) {
        return;
    }
    if (onPress_) {
        onPress_(bound_->id);
    }
}

void KGlobalAccelHotKeyGrabber::serviceOwnerChanged(const QString& newOwner) {
    owner_ = newOwner;
    if (!bound_ || newOwner.isEmpty()) {
        return; // gone: its presses stop; the binding is made again when it comes back
    }
    // A new KGlobalAccel (KWin restarted) knows nothing of the key: register it again.
    if (!listening_.isEmpty()) {
        bus_.disconnect(QString(), listening_, QString::fromLatin1(kComponentInterface),
                        QStringLiteral("globalShortcutPressed"), this, SLOT(shortcutPressed(QDBusMessage)));
        listening_.clear();
    }
    const std::uint32_t id = bound_->id;
    const std::optional<QString> path = registerKey(bound_->combination);
    if (path && !path->isEmpty()) {
        bound_->path = *path;
        listen(*path);
        return;
    }
    bound_.reset();
    if (onLoss_) {
        onLoss_(id);
    }
}

} // namespace quillory::kde
