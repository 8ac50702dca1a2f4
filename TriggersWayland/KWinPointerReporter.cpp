// SPDX-License-Identifier: GPL-3.0-or-later
#include "KWinPointerReporter.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

namespace quillory::wayland {
namespace {

// Gets the pointer's position from KWin by writing a small script, having KWin load and run it,
// and receiving the script's calls on a virtual D-Bus object. follow() sends the load request,
// loaded() runs the script once KWin has answered with its number, and handleMessage() turns each
// accepted call into pointerMoved. unload() ends it, from the timer or the destructor. following_
// gates all of these, so a reply or report that comes after the end has no effect.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A missing argument arrives as an invalid QVariant, which fails the conversion and gives nothing,
// as do infinities, NaN and magnitudes above 1e6. Integers convert too, so a whole coordinate need
// not be sent as a double.
std::optional<double> number(const QVariant& value) {
    bool ok = false;
    const double x = value.toDouble(&ok);
    if (!ok || !std::isfinite(x) || std::abs(x) > 1e6) {
        return std::nullopt;
    }
    return x;
}

} // namespace

KWinPointerReporter::KWinPointerReporter(QDBusConnection bus, std::filesystem::path scriptFolder,
                                         QString kwinBusName)
    : bus_(std::move(bus)), scriptFolder_(std::move(scriptFolder)), kwinBusName_(std::move(kwinBusName)),
      pluginName_(QStringLiteral("quillory-pointer-%1").arg(::getpid())) {
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, &KWinPointerReporter::unload);
    if (bus_.isConnected()) {
        registered_ = bus_.registerVirtualObject(QString::fromLatin1(kObjectPath), this);
    }
}

KWinPointerReporter::~KWinPointerReporter() {
    if (following_) {
        unload();
    }
    if (registered_) {
        bus_.unregisterObject(QString::fromLatin1(kObjectPath));
    }
}

QString KWinPointerReporter::kwinOwner() const {
    // This waits for the bus daemon's answer. An error and a name without an owner both come out
    // as an empty string. Both callers test registered_ first, which is true only if the bus was
    // connected.
    const QDBusReply<QString> owner = bus_.interface()->serviceOwner(kwinBusName_);
    return owner.isValid() ? owner.value() : QString();
}

bool KWinPointerReporter::isAvailable() const { return registered_ && !kwinOwner().isEmpty(); }

void KWinPointerReporter::follow() {
    // A second call only moves the end: calls at 0 ms and 3000 ms make following end at 7000 ms,
    // with one script loaded and one followingStarted.
    if (following_) {
        limit_.start(kFollowLimit);
        return;
    }
    // Asked anew for each follow, because a KWin that has restarted has another unique name and
    // its reports would otherwise be refused.
    followedOwner_ = registered_ ? kwinOwner() : QString();
    if (followedOwner_.isEmpty()) {
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(scriptFolder_, error);
    ::chmod(scriptFolder_.c_str(), 0700);
    const std::filesystem::path file = scriptFolder_ / (pluginName_.toStdString() + ".js");
    // Our own unique name and fixed words only: nothing from elsewhere goes into the script.
    const QString script = QStringLiteral(
        "(function () {\n"
        "    function report() {\n"
        "        const p = workspace.cursorPos;\n"
        "        callDBus('%1', '%2', '%3', 'Pointer', p.x, p.y);\n"
        "    }\n"
        "    workspace.cursorPosChanged.connect(report);\n"
        "    report();\n"
        "})();\n")
                               .arg(bus_.baseService(), QString::fromLatin1(kObjectPath),
                                    QString::fromLatin1(kInterface));
    QFile out(QString::fromStdString(file.string()));
    // Failing here leaves following_ false, so no signal goes out and the next follow() tries
    // again from the beginning.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(script.toUtf8()) < 0) {
        return;
    }
    // Closing flushes the buffered text, so KWin finds the whole script when it is told to load
    // it.
    out.close();
    ::chmod(file.c_str(), 0600);
    QDBusMessage load = QDBusMessage::createMethodCall(kwinBusName_, QStringLiteral("/Scripting"),
                                                       QStringLiteral("org.kde.kwin.Scripting"),
                                                       QStringLiteral("loadScript"));
    load << QString::fromStdString(file.string()) << pluginName_;
    // Set before the request goes out, since loaded() ignores replies while it is false, and
    // before the signal, so that receivers already see isFollowing() as true.
    following_ = true;
    limit_.start(kFollowLimit);
    Q_EMIT followingStarted();
    // Asynchronously: the drag goes on meanwhile.
    bus_.callWithCallback(load, this, SLOT(loaded(QDBusMessage)));
}

void KWinPointerReporter::loaded(const QDBusMessage& reply) {
    const int id = reply.arguments().value(0).toInt();
    // Following may have ended while the request was under way; the script is then not run.
    // Otherwise the number names the script's object: 7 gives the path /7.
    if (reply.type() != QDBusMessage::ReplyMessage || id < 0 || !following_) {
        return;
    }
    bus_.asyncCall(QDBusMessage::createMethodCall(kwinBusName_, QStringLiteral("/%1").arg(id),
                                                  QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run")));
}

void KWinPointerReporter::unload() {
    limit_.stop();
    if (!following_) {
        return;
    }
    // Cleared before followingEnded, because WaylandSensorDragWatcher asks isFollowing() in its
    // handler and starts its grace period only if the answer is false.
    following_ = false;
    QDBusMessage call = QDBusMessage::createMethodCall(kwinBusName_, QStringLiteral("/Scripting"),
                                                       QStringLiteral("org.kde.kwin.Scripting"),
                                                       QStringLiteral("unloadScript"));
    // Unloading goes by plugin name, not by number, so it can be asked for even before the reply
    // to loadScript has come.
    call << pluginName_;
    bus_.asyncCall(call);
    Q_EMIT followingEnded();
}

QString KWinPointerReporter::introspect(const QString&) const {
    return QStringLiteral("<interface name=\"%1\"><method name=\"Pointer\"><arg name=\"x\" type=\"d\" "
                          "direction=\"in\"/><arg name=\"y\" type=\"d\" direction=\"in\"/></method></interface>")
        .arg(QString::fromLatin1(kInterface));
}

bool KWinPointerReporter::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.interface() != QLatin1String(kInterface) || message.member() != QLatin1String("Pointer")) {
        // Returning false leaves the message to Qt, which answers it as unknown; true below means
        // it has been dealt with here, refusals included.
        return false;
    }
    // Only KWin itself: any other program on the bus could otherwise move the island's idea of the pointer.
    if (!following_ || message.service().isEmpty() || message.service() != followedOwner_) {
        connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("not KWin")));
        return true;
    }
    const auto x = number(message.arguments().value(0));
    const auto y = number(message.arguments().value(1));
    if (message.arguments().size() == 2 && x && y) {
        Q_EMIT pointerMoved(QPointF(*x, *y), steadySeconds());
    }
    if (!message.isReplyRequired() || message.isDelayedReply()) {
        return true;
    }
    connection.send(message.createReply());
    return true;
}

} // namespace quillory::wayland
