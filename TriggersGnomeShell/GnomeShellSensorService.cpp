// SPDX-License-Identifier: GPL-3.0-or-later
#include "GnomeShellSensorService.h"

#include "ShellSensorInterface.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <algorithm>

namespace quillory::gnome {

namespace {

// Serves one D-Bus object to GNOME Shell and turns the calls it receives into Qt signals. A
// message passes from the virtual object to handle(), which checks sender, interface, method and
// signature in that order, and then to perform(), which emits the signal. In the other direction,
// the hot key and the menu state are stored here, read through property() and sent out by
// announce() when they change. Both directions depend on shellOwner_, the bus name of the running
// shell: while it is empty, nothing is announced and no call is performed.
constexpr double kMicrosecondsPerSecond = 1e6;
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const ShellMenuEntry& entry) {
    argument.beginStructure();
    // The order of the fields is the wire format: operator>> below must read id, enabled and
    // checked in this same order.
    argument << entry.id << entry.enabled << entry.checked;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ShellMenuEntry& entry) {
    argument.beginStructure();
    argument >> entry.id >> entry.enabled >> entry.checked;
    argument.endStructure();
    return argument;
}

// The object on the bus: every message to it goes through the service, which decides who is answered.
class GnomeShellSensorService::Object final : public QDBusVirtualObject {
public:
    explicit Object(GnomeShellSensorService& service) : service_(service) {}
    QString introspect(const QString&) const override {
        return ShellSensorInterface::described().introspection();
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        // A false result leaves the message for QtDBus to answer; true means it has been dealt
        // with here.
        return service_.handle(message);
    }

private:
    GnomeShellSensorService& service_;
};

GnomeShellSensorService::GnomeShellSensorService(QDBusConnection bus, const QString& busName)
    : bus_(std::move(bus)), object_(std::make_unique<Object>(*this)) {
    // QtDBus can marshal these types inside a QVariant only once they are registered, which the
    // Menu property needs.
    qDBusRegisterMetaType<ShellMenuEntry>();
    qDBusRegisterMetaType<ShellMenu>();
    if (!bus_.isConnected()) {
        // Without a bus serving_ stays false, so announce() sends nothing, while the setters still
        // store their values.
        return;
    }
    shellWatcher_ = new QDBusServiceWatcher(QString::fromLatin1(kShellBusName), bus_,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    // Connected before the current owner is asked for, so that a change of owner after the
    // question is still noticed.
    connect(shellWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // Empty when the shell has left the bus, which makes handle() refuse every caller
                // until a new owner appears.
                shellOwner_ = newOwner;
                setAttached(false); // a new shell attaches anew; a gone one is gone
            });
    if (QDBusConnectionInterface* daemon = bus_.interface()) {
        // The answer is the owner's unique connection name, the same form in which senders appear
        // in handle(). If nobody owns the name the reply is an error and shellOwner_ stays empty.
        const QDBusReply<QString> owner = daemon->serviceOwner(QString::fromLatin1(kShellBusName));
        if (owner.isValid()) {
            shellOwner_ = owner.value();
        }
    }
    // The object goes first, so a program that sees the name appear already finds something to
    // call. If the name can't be had, the object is taken off again below.
    serving_ = bus_.registerVirtualObject(QString::fromLatin1(kObjectPath), object_.get()) &&
               bus_.registerService(busName);
    if (!serving_) {
        bus_.unregisterObject(QString::fromLatin1(kObjectPath));
    }
}

GnomeShellSensorService::~GnomeShellSensorService() {
    if (serving_) {
        // The bus was given a plain pointer to object_, so the registration has to end before the
        // member is destroyed.
        bus_.unregisterObject(QString::fromLatin1(kObjectPath));
    }
}

void GnomeShellSensorService::setHotKey(const QString& accelerator) {
    // The hot key grabber publishes after every change to its grabs, often with the same key; only
    // a different one is announced.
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
        // Read back after menu_ is assigned, so the signal carries the new entries in the same
        // form as a Get.
        changed.insert(QStringLiteral("Menu"), property(QStringLiteral("Menu")));
    }
    if (paused != paused_) {
        paused_ = paused;
        changed.insert(QStringLiteral("Paused"), paused_);
    }
    if (!changed.isEmpty()) {
        // A new menu and a new pause state set together travel in one signal.
        announce(changed);
    }
}

QVariant GnomeShellSensorService::property(const QString& name) const {
    if (name == QLatin1String("HotKey")) {
        return hotKey_;
    }
    if (name == QLatin1String("Menu")) {
        return QVariant::fromValue(menu_);
    }
    if (name == QLatin1String("Paused")) {
        return paused_;
    }
    // An invalid value marks an unknown name; the Get branch turns it into an error.
    return {};
}

// To the shell alone: another program has no business knowing the hot key or the menu's state.
void GnomeShellSensorService::announce(const QVariantMap& changed) {
    if (!serving_ || shellOwner_.isEmpty()) {
        // Nothing is lost by returning: the callers have stored the new values, and a shell that
        // comes later can read them with GetAll.
        return;
    }
    QDBusMessage signal = QDBusMessage::createTargetedSignal(
        shellOwner_, QString::fromLatin1(kObjectPath), kPropertiesInterface, QStringLiteral("PropertiesChanged"));
    // The empty list is for properties named as changed without a value; here each one comes with
    // its value.
    signal << QString::fromLatin1(kInterface) << changed << QStringList();
    bus_.send(signal);
}

bool GnomeShellSensorService::handle(const QDBusMessage& message) {
    const QString interface = message.interface();
    if (interface == QLatin1String("org.freedesktop.DBus.Introspectable") ||
        interface == QLatin1String("org.freedesktop.DBus.Peer")) {
        return false; // QtDBus answers these, with the description above
    }
    const auto reply = [&](const QDBusMessage& answer) {
        // A caller that wants no reply gets no success message, but errors are still sent.
        if (!message.isReplyRequired() && answer.type() != QDBusMessage::ErrorMessage) {
            return;
        }
        bus_.send(answer);
    };
    // The bus daemon fills in the sender's unique name, so a program can't pass for the shell by
    // what it writes in a message.
    if (shellOwner_.isEmpty() || message.service() != shellOwner_) {
        reply(message.createErrorReply(QDBusError::AccessDenied,
                                       QStringLiteral("Only GNOME Shell may call this interface")));
        return true;
    }
    if (interface == kPropertiesInterface) {
        handleProperties(message);
        return true;
    }
    const std::optional<QString> signature =
        ShellSensorInterface::described().methodSignature(message.member());
    // D-Bus lets a call leave out its interface, so an empty one is accepted and the member name
    // alone decides.
    if ((!interface.isEmpty() && interface != QLatin1String(kInterface)) || !signature) {
        reply(message.createErrorReply(QDBusError::UnknownMethod,
                                       QStringLiteral("No such method: ") + message.member()));
        return true;
    }
    // perform() reads arguments by position and would turn a missing or mistyped one into a
    // default such as 0, so the types are settled here.
    if (message.signature() != *signature) {
        reply(message.createErrorReply(QDBusError::InvalidSignature,
                                       QStringLiteral("%1 takes (%2), not (%3)")
                                           .arg(message.member(), *signature, message.signature())));
        return true;
    }
    QString error;
    if (!perform(message.member(), message.arguments(), error)) {
        reply(message.createErrorReply(QDBusError::InvalidArgs, error));
        return true;
    }
    // Sent after perform(), so directly connected slots have already run when the caller hears of
    // success.
    reply(message.createReply());
    return true;
}

void GnomeShellSensorService::handleProperties(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    const QString member = message.member();
    const QString interface = arguments.value(0).toString();
    QDBusMessage answer;
    if (interface != QLatin1String(kInterface)) {
        answer = message.createErrorReply(QDBusError::UnknownInterface,
                                          QStringLiteral("No such interface: ") + interface);
    } else if (member == QLatin1String("GetAll") && message.signature() == QLatin1String("s")) {
        QVariantMap all;
        for (const QString& name : ShellSensorInterface::described().properties()) {
            all.insert(name, property(name));
        }
        answer = message.createReply(QVariant::fromValue(all));
    } else if (member == QLatin1String("Get") && message.signature() == QLatin1String("ss")) {
        const QVariant value = property(arguments.value(1).toString());
        // Get must return a D-Bus variant, hence the QDBusVariant around the value.
        answer = value.isValid()
                     ? message.createReply(QVariant::fromValue(QDBusVariant(value)))
                     : message.createErrorReply(QDBusError::UnknownProperty,
                                                QStringLiteral("No such property: ") + arguments.value(1).toString());
    } else if (member == QLatin1String("Set")) {
        answer = message.createErrorReply(QDBusError::PropertyReadOnly, QStringLiteral("The properties are read-only"));
    } else {
        answer = message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method: ") + member);
    }
    bus_.send(answer);
}

bool GnomeShellSensorService::perform(const QString& method, const QVariantList& arguments, QString& error) {
    const auto at = [&](int i) { return arguments.value(i); };
    // A point takes two consecutive arguments, x at i and y at i + 1.
    const auto point = [&](int i) { return QPointF(at(i).toDouble(), at(i + 1).toDouble()); };
    if (method == QLatin1String("Attach")) {
        setAttached(true);
    } else if (method == QLatin1String("Detach")) {
        setAttached(false);
    } else if (method == QLatin1String("DragBegan")) {
        // Arguments 1 and 2 are the position, so the time is number 3: 2500000 microseconds become
        // 2.5 seconds.
        Q_EMIT dragBegan(at(0).toStringList(), point(1), double(at(3).toLongLong()) / kMicrosecondsPerSecond,
                         at(4).toBool());
    } else if (method == QLatin1String("DragMoved")) {
        Q_EMIT dragMoved(point(0), double(at(2).toLongLong()) / kMicrosecondsPerSecond);
    } else if (method == QLatin1String("DragEnded")) {
        Q_EMIT dragEnded(point(0));
    } else if (method == QLatin1String("HotKeyPressed")) {
        Q_EMIT hotKeyPressed(point(0));
    } else if (method == QLatin1String("MenuEntryChosen")) {
        // Only what the menu offers now: an entry that has gone or is disabled does nothing.
        const QString id = at(0).toString();
        // Checked against the stored menu, because the shell may still be showing an older one
        // when the user chooses.
        const bool offered = std::any_of(menu_.begin(), menu_.end(), [&](const ShellMenuEntry& entry) {
            return !entry.isSeparator() && entry.enabled && entry.id == id;
        });
        if (!offered) {
            error = QStringLiteral("No such menu entry: ") + id;
            return false;
        }
        Q_EMIT menuEntryChosen(id, point(1));
    } else {
        error = QStringLiteral("Not served: ") + method; // described, but this build has no handler for it
        return false;
    }
    return true;
}

void GnomeShellSensorService::setAttached(bool attached) {
    // Repeated calls are silent: a second Attach, or an owner change while detached, emits
    // nothing.
    if (attached == attached_) {
        return;
    }
    attached_ = attached;
    Q_EMIT extensionAttachedChanged(attached);
}

} // namespace quillory::gnome
