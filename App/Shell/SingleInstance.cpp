// SPDX-License-Identifier: GPL-3.0-or-later
#include "SingleInstance.h"

#include "AppIdentity.h"

#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>
#include <unistd.h>

#include <system_error>

namespace quillory::shell {
namespace {

constexpr quint32 kMagic = 0x514c5259; // "QLRY"
constexpr quint32 kVersion = 1;
constexpr qsizetype kMaximumMessage = 4 << 20; // a few thousand paths
constexpr int kConnectionTimeoutMs = 5000;     // a sender that stalls is dropped
const char kAnswer = 'A';

// The message is framed by its length so that the receiver knows when it has all of it.
QByteArray framed(const QByteArray& body) {
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << static_cast<quint32>(body.size());
    message.append(body);
    return message;
}

// The list of paths, read one by one: QDataStream's own list reading reserves room for as many entries as
// the count claims before it reads any, so a count of 0xFFFFFFFF would ask for about 100 GB. Each entry takes
// at least its 4-byte length, and a text's length must fit in what is left.
bool readPaths(QDataStream& in, qsizetype messageSize, QStringList& paths) {
    quint32 count = 0;
    in >> count;
    const auto remaining = [&] { return messageSize - static_cast<qsizetype>(in.device()->pos()); };
    if (in.status() != QDataStream::Ok || count > static_cast<quint64>(remaining()) / 4) {
        return false;
    }
    for (quint32 i = 0; i < count; ++i) {
        quint32 bytes = 0;
        in >> bytes;
        // A null text (0xFFFFFFFF) names no file; an odd byte count is no UTF-16 text.
        if (in.status() != QDataStream::Ok || bytes == 0xFFFFFFFFu || bytes % 2 != 0 ||
            bytes > static_cast<quint64>(remaining())) {
            return false;
        }
        QByteArray raw(static_cast<qsizetype>(bytes), Qt::Uninitialized);
        if (in.readRawData(raw.data(), static_cast<int>(bytes)) != static_cast<int>(bytes)) {
            return false;
        }
        QString path(static_cast<qsizetype>(bytes / 2), Qt::Uninitialized);
        for (qsizetype c = 0; c < path.size(); ++c) {
            // Big-endian, as QDataStream writes it.
            path[c] = QChar(static_cast<char16_t>((static_cast<unsigned char>(raw[2 * c]) << 8) |
                                                  static_cast<unsigned char>(raw[2 * c + 1])));
        }
        paths << path;
    }
    return true;
}

// The other end of a connected local socket runs as this process's user.
bool peerIsThisUser(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    const auto fd = static_cast<int>(socket.socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.uid == ::geteuid();
}

} // namespace

QString normalizedDisplay(const QString& display) {
    // [host]:number[.screen], where the host "unix" (or none) is the local machine.
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        return display;
    }
    QString host = display.left(colon);
    const QString rest = display.mid(colon + 1);
    const QString number = rest.section(QLatin1Char('.'), 0, 0);
    bool numeric = false;
    const uint value = number.toUInt(&numeric);
    if (!numeric) {
        return display;
    }
    if (host == QLatin1String("unix")) {
        host.clear();
    }
    return host + QLatin1Char(':') + QString::number(value);
}

InstanceRequest requestFromArguments(const QStringList& arguments, const QString& workingDirectory) {
    InstanceRequest request;
    const QDir base(workingDirectory);
    bool showIsland = false;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String(kShowIslandOption)) {
            showIsland = true;
            continue;
        }
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-'))) {
            continue;
        }
        const QUrl uri(argument, QUrl::StrictMode);
        if (uri.isValid() && uri.scheme().size() > 1) {
            if (uri.isLocalFile()) {
                request.files.emplace_back(QDir::cleanPath(uri.toLocalFile()).toStdString());
            }
            continue; // a web address or another scheme names no file here
        }
        request.files.emplace_back(QDir::cleanPath(base.absoluteFilePath(argument)).toStdString());
    }
    if (!request.files.empty()) {
        request.kind = InstanceRequest::Kind::open; // the island shows with them on its shelf
    } else {
        request.kind = showIsland ? InstanceRequest::Kind::showIsland : InstanceRequest::Kind::reopen;
    }
    return request;
}

QByteArray encodeRequest(const InstanceRequest& request) {
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    QStringList files;
    for (const auto& file : request.files) {
        files << QString::fromStdString(file.string());
    }
    out << kMagic << kVersion << static_cast<quint8>(request.kind) << files;
    return framed(body);
}

std::optional<InstanceRequest> decodeRequest(const QByteArray& message) {
    if (message.size() < 4 || message.size() > kMaximumMessage) {
        return std::nullopt;
    }
    QDataStream in(message);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 length = 0;
    quint32 magic = 0;
    quint32 version = 0;
    quint8 kind = 0;
    QStringList files;
    in >> length;
    if (static_cast<qsizetype>(length) != message.size() - 4) {
        return std::nullopt;
    }
    in >> magic >> version >> kind;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion ||
        !readPaths(in, message.size(), files) || !in.atEnd()) {
        return std::nullopt;
    }
    InstanceRequest request;
    switch (kind) {
    case static_cast<quint8>(InstanceRequest::Kind::open):
    case static_cast<quint8>(InstanceRequest::Kind::reopen):
    case static_cast<quint8>(InstanceRequest::Kind::ping):
    case static_cast<quint8>(InstanceRequest::Kind::showIsland):
        request.kind = static_cast<InstanceRequest::Kind>(kind);
        break;
    default:
        return std::nullopt;
    }
    for (const QString& file : files) {
        if (!QDir::isAbsolutePath(file)) {
            return std::nullopt;
        }
        request.files.emplace_back(file.toStdString());
    }
    return request;
}

QString SingleInstance::defaultSocketPath() {
    // Qt makes sure the runtime folder is private to this user, creating one when the session has none.
    // Failing that, the shared temporary folder: the peer checks keep other users' sockets out of it.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    QString display = normalizedDisplay(qEnvironmentVariable("DISPLAY"));
    for (QChar& c : display) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-'))) {
            c = QLatin1Char('_');
        }
    }
    if (display.isEmpty()) {
        display = QStringLiteral("nodisplay");
    }
    return folder + QLatin1Char('/') + QString::fromLatin1(kApplicationID) + QLatin1Char('-') + display;
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), path_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    if (server_ != nullptr) {
        server_->close(); // removes the socket file
    }
}

bool SingleInstance::sendAndWait(const QString& socketPath, const InstanceRequest& request, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    if (!peerIsThisUser(socket)) {
        socket.abort(); // another user's socket at our path: it is told nothing
        return false;
    }
    socket.write(encodeRequest(request));
    if (!socket.waitForBytesWritten(timeoutMs)) {
        return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs)) {
            return false;
        }
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == kAnswer;
}

bool SingleInstance::sendToRunning(const InstanceRequest& request, int timeoutMs) {
    return sendAndWait(path_, request, timeoutMs);
}

bool SingleInstance::listen() {
    if (server_ != nullptr) {
        return server_->isListening();
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        // Nobody answered on it (the caller asked first): the socket is left over from an instance that
        // ended.
        QLocalServer::removeServer(path_);
        if (!server_->listen(path_)) {
            return false;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

bool SingleInstance::isListening() const {
    return server_ != nullptr && server_->isListening();
}

SingleInstance::Role SingleInstance::claim(const InstanceRequest& request) {
    // Two launches at the same moment must not both find nobody and both listen.
    QLockFile lock(path_ + QStringLiteral(".lock"));
    const bool locked = lock.tryLock(10000);
    if (sendToRunning(request)) {
        return Role::handedOver;
    }
    const bool listening = listen();
    if (locked) {
        lock.unlock();
    }
    return listening ? Role::primary : Role::failed;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        auto* timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, socket, [socket] { socket->abort(); });
        timeout->start(kConnectionTimeoutMs);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, timeout] {
            buffer->append(socket->readAll());
            if (buffer->size() > kMaximumMessage) {
                socket->abort();
                return;
            }
            if (buffer->size() < 4) {
                return;
            }
            QDataStream lengthStream(*buffer);
            quint32 length = 0;
            lengthStream >> length;
            if (buffer->size() < static_cast<qsizetype>(length) + 4) {
                return; // more to come
            }
            timeout->stop();
            const std::optional<InstanceRequest> request = decodeRequest(*buffer);
            buffer->clear();
            if (!request) {
                socket->abort();
                return;
            }
            const QPointer<QLocalSocket> guarded(socket);
            auto answered = std::make_shared<bool>(false);
            const std::function<void()> answer = [guarded, answered] {
                if (*answered || !guarded) {
                    return;
                }
                *answered = true;
                guarded->write(&kAnswer, 1);
                guarded->flush();
                guarded->disconnectFromServer();
            };
            emit requestReceived(*request, answer);
            if (request->kind != InstanceRequest::Kind::ping) {
                answer(); // the files are taken; they reach the shelf once start-up has finished
            }
        });
    }
}

void LaunchRequests::deliver(const InstanceRequest& request, std::function<void()> answer) {
    if (!handler_) {
        waiting_.emplace_back(request, std::move(answer));
        return;
    }
    handler_(request);
    if (answer) {
        answer();
    }
}

void LaunchRequests::becomeReady(Handler handler) {
    handler_ = std::move(handler);
    while (!waiting_.empty()) {
        auto [request, answer] = std::move(waiting_.front());
        waiting_.pop_front();
        handler_(request);
        if (answer) {
            answer();
        }
    }
}

} // namespace quillory::shell
