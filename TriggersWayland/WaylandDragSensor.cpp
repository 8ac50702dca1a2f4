// SPDX-License-Identifier: GPL-3.0-or-later
#include "WaylandDragSensor.h"

#include "DebugLog.h"
#include "LoadableModule.h"

#include <QSocketNotifier>
#include <QtGlobal>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// Runs the sensor program as a child process and turns its datagrams into Qt signals. start() asks
// the launcher for a socket and process and puts a notifier on the socket; readable() then parses
// each datagram and emits the matching signal. When the channel ends, lost() clears everything
// away and arms restart_ for another start(), unless the sensor has reported itself unsupported.
// Commands go the other way through send(), and the island's frame is kept so that a new sensor
// can be told it.
extern char** environ;

namespace quillory::wayland {
namespace {

// The child finds its socket under this number, which is used for the descriptor copy and for the
// program's argument, so the two must agree.
constexpr int kSensorDescriptor = 3;
// A drop's URIs come on one line.
constexpr qsizetype kLineLimit = 160 * 1024;
constexpr int kTypeLimit = 32;
constexpr int kURILimit = 4096;
// A sensor that ran this long before it died starts again at once.
constexpr std::chrono::seconds kHealthyRun{30};

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<double> coordinate(QByteArrayView word) {
    bool ok = false;
    const double value = QByteArray(word.data(), word.size()).toDouble(&ok);
    // Logical pixels of any real desktop; anything else is not a position.
    if (!ok || !std::isfinite(value) || std::abs(value) > 1e6) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<SensorReport> parseSensorReport(QByteArrayView line) {
    if (line.size() > kLineLimit) {
        return std::nullopt;
    }
    // Splitting is at every single space, so doubled spaces give empty words. An empty line gives
    // one empty word, which matches no verb and is refused.
    const QList<QByteArray> words = QByteArray(line.data(), line.size()).trimmed().split(' ');
    const QByteArray& verb = words.value(0);
    if (verb == "ready" && words.size() == 1) {
        return SensorReport{SensorReport::Kind::ready, {}, {}, {}};
    }
    if (verb == "unsupported" && words.size() == 2) {
        return SensorReport{SensorReport::Kind::unsupported, {}, {}, QString::fromLatin1(words[1])};
    }
    if (verb == "out" && words.size() == 1) {
        return SensorReport{SensorReport::Kind::out, {}, {}, {}};
    }
    // Enter and drop end in a list of varying length, so their word count is checked further down;
    // the other verbs take exactly two coordinates.
    SensorReport report{SensorReport::Kind::enter, {}, {}, {}};
    if (verb == "enter") {
        report.kind = SensorReport::Kind::enter;
    } else if (verb == "motion" && words.size() == 3) {
        report.kind = SensorReport::Kind::motion;
    } else if (verb == "leave" && words.size() == 3) {
        report.kind = SensorReport::Kind::leave;
    } else if (verb == "over" && words.size() == 3) {
        report.kind = SensorReport::Kind::over;
    } else if (verb == "drop") {
        report.kind = SensorReport::Kind::drop;
    } else {
        return std::nullopt;
    }
    const int listLimit = report.kind == SensorReport::Kind::drop ? kURILimit : kTypeLimit;
    // An enter may have 3 + 32 = 35 words in 8192 bytes, a drop 3 + 4096 = 4099 words within
    // kLineLimit. The lower bound must be tested before words[1] and words[2] are read.
    if (words.size() < 3 || words.size() > 3 + listLimit || (verb != "drop" && line.size() > 8192)) {
        return std::nullopt;
    }
    const auto x = coordinate(words[1]);
    const auto y = coordinate(words[2]);
    if (!x || !y) {
        return std::nullopt;
    }
    report.position = QPointF(*x, *y);
    // For "enter 10 20 text/uri-list" the position is (10, 20) and the list holds one type. A
    // drop's URIs go into the same list.
    for (qsizetype i = 3; i < words.size(); ++i) {
        if (!words[i].isEmpty()) {
            report.types << QString::fromLatin1(words[i]);
        }
    }
    return report;
}

WaylandDragSensor::WaylandDragSensor(Launcher launcher, QObject* parent)
    : QObject(parent), launcher_(std::move(launcher)) {
    restart_.setSingleShot(true);
    connect(&restart_, &QTimer::timeout, this, &WaylandDragSensor::start);
    // Reports are read only through the notifier, from the event loop, so receivers connected
    // right after construction miss none.
    start();
}

WaylandDragSensor::~WaylandDragSensor() {
    // The notifier goes before the socket, so that it never watches a closed descriptor.
    delete notifier_;
    socket_.reset();
    if (process_) {
        ::kill(*process_, SIGKILL);
        ::waitpid(*process_, nullptr, 0);
    }
}

std::chrono::milliseconds WaylandDragSensor::restartDelay(int failures) {
    // Failures 1, 2 and 3 give 1000, 2000 and 4000 ms; 7 gives 64000, cut to 60000. The clamp
    // keeps the shift in range for a count of zero and for very long runs of failures.
    const int doublings = std::clamp(failures - 1, 0, 6);
    return std::min(std::chrono::milliseconds(1000 << doublings), std::chrono::milliseconds(60'000));
}

std::filesystem::path WaylandDragSensor::installedProgram() {
    return LoadableModule::locate("quillory-drag-sensor");
}

WaylandDragSensor::Launcher WaylandDragSensor::programLauncher(std::filesystem::path program) {
    return [program = std::move(program)]() -> std::optional<SensorConnection> {
        int ends[2] = {-1, -1};
        // SOCK_SEQPACKET keeps message boundaries, so one receive gives one line, and it still
        // reports when the other end closes.
        if (program.empty() || ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
            return std::nullopt;
        }
        FileDescriptor ours(ends[0]);
        FileDescriptor theirs(ends[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // dup2 onto the same number would keep close-on-exec: theirs is above the standard descriptors.
        FileDescriptor handedOver(::fcntl(theirs.get(), F_DUPFD_CLOEXEC, 10));
        theirs.reset();
        // File actions run in the order they are added: the copy onto 3 must come before
        // everything from 4 up is closed, which takes the source descriptor with it.
        posix_spawn_file_actions_adddup2(&actions, handedOver.get(), kSensorDescriptor);
        posix_spawn_file_actions_addclosefrom_np(&actions, kSensorDescriptor + 1);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // The child would inherit this thread's blocked signals; an empty mask lets it receive
        // them all.
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        std::string path = program.string();
        std::string option = "--socket-fd";
        std::string number = std::to_string(kSensorDescriptor);
        char* argv[] = {path.data(), option.data(), number.data(), nullptr};
        pid_t process = 0;
        // posix_spawn returns the error number itself and need not set errno, hence
        // strerror(failed) below.
        const int failed = ::posix_spawn(&process, path.c_str(), &actions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (failed != 0) {
            qWarning("quillory: the Wayland drag sensor could not be started: %s", std::strerror(failed));
            return std::nullopt;
        }
        ::fcntl(ours.get(), F_SETFL, ::fcntl(ours.get(), F_GETFL) | O_NONBLOCK);
        return SensorConnection{std::move(ours), process};
    };
}

void WaylandDragSensor::start() {
    std::optional<SensorConnection> connection = launcher_();
    ++starts_;
    if (!connection) {
        // A launch that fails counts like a quick death, so the pauses grow in the same way.
        ++failures_;
        restart_.start(restartDelay(failures_));
        return;
    }
    socket_ = std::move(connection->socket);
    process_ = connection->process;
    runningFor_.start();
    notifier_ = new QSocketNotifier(socket_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &WaylandDragSensor::readable);
}

// Takes at most 256 datagrams per call, so that a flood of motion can't hold up the event loop;
// the notifier fires again while more are waiting.
void WaylandDragSensor::readable() {
    // One datagram per line (a SOCK_SEQPACKET pair); read what has come.
    for (int i = 0; i < 256; ++i) {
        // One byte more than the limit: a longer datagram is cut to 163841 bytes and so is still
        // seen as too long by the parser, not taken for a complete line.
        static char buffer[kLineLimit + 1];
        const ssize_t got = ::recv(socket_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        }
        // Zero means that the sensor closed its end; any other error is treated the same way.
        if (got <= 0) {
            lost();
            return;
        }
        if (DebugLog::enabled()) {
            DebugLog::write("wayland sensor", std::string_view(buffer, size_t(std::min<ssize_t>(got, 300))));
        }
        const std::optional<SensorReport> report = parseSensorReport(QByteArrayView(buffer, got));
        if (!report) {
            // A malformed line is dropped by itself; the channel stays open.
            continue;
        }
        switch (report->kind) {
        case SensorReport::Kind::ready:
            // The frame is sent before readyChanged, so it reaches the sensor ahead of commands
            // that a receiver sends in answer to the signal.
            ready_ = true;
            // A sensor started again learns where the island is.
            setIslandFrame(islandFrame_);
            Q_EMIT readyChanged(true);
            break;
        case SensorReport::Kind::unsupported:
            qWarning("quillory: the Wayland drag sensor can't work here (%s); drags of Wayland programs "
                     "are not seen",
                     qPrintable(report->reason));
            // This does not end the sensor; it makes lost() leave out the restart once the channel
            // closes.
            unsupported_ = true;
            break;
        case SensorReport::Kind::enter:
            Q_EMIT dragEntered(report->types, report->position, steadySeconds());
            break;
        case SensorReport::Kind::motion:
            Q_EMIT dragMoved(report->position, steadySeconds());
            break;
        case SensorReport::Kind::leave:
            Q_EMIT dragLeft(report->position);
            break;
        case SensorReport::Kind::over:
            Q_EMIT islandOver(report->position);
            break;
        case SensorReport::Kind::out:
            Q_EMIT islandOut();
            break;
        case SensorReport::Kind::drop:
            Q_EMIT islandDrop(report->position, report->types);
            break;
        }
        // Receivers run inside the signals above. If one spins an event loop, a nested call may
        // have reached lost() and closed the socket, and reading must stop.
        if (!socket_) {
            return;
        }
    }
}

// The process is killed even if only its channel broke, so that no old sensor runs beside the next
// one. Waiting for it leaves no zombie.
void WaylandDragSensor::lost() {
    delete notifier_;
    notifier_ = nullptr;
    socket_.reset();
    if (process_) {
        ::kill(*process_, SIGKILL);
        ::waitpid(*process_, nullptr, 0);
        // Once waited for, the process number may be given to another program, which the
        // destructor must not kill.
        process_.reset();
    }
    const bool wasReady = ready_;
    ready_ = false;
    if (wasReady) {
        Q_EMIT readyChanged(false);
    }
    if (unsupported_) {
        return;
    }
    // A run of 30 seconds or more resets the count to 1, for a pause of 1000 ms. Otherwise it goes
    // on: a third quick death in a row waits 4000 ms.
    failures_ = runningFor_.isValid() && runningFor_.elapsed() >= std::chrono::milliseconds(kHealthyRun).count() ? 1 : failures_ + 1;
    restart_.start(restartDelay(failures_));
}

void WaylandDragSensor::send(const QByteArray& line) {
    if (DebugLog::enabled()) {
        DebugLog::write("wayland sensor", "told: " + line.trimmed().toStdString());
    }
    // Without a sensor the line is dropped. Mapping is not remembered, unlike the island's frame,
    // so a caller must ask again after a restart. MSG_NOSIGNAL turns writing to a closed channel
    // into an error instead of a SIGPIPE that would end the application.
    if (socket_) {
        // A full channel (a sensor that stopped reading) loses the line; the sensor's own bound still holds.
        (void)::send(socket_.get(), line.constData(), size_t(line.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
}

void WaylandDragSensor::mapStrips(bool overlay) { send(overlay ? "map overlay\n" : "map top\n"); }

void WaylandDragSensor::unmapStrips() { send("unmap\n"); }

void WaylandDragSensor::setIslandFrame(std::optional<QRect> frame) {
    // Kept even when there is no sensor to tell, for the next one that becomes ready.
    islandFrame_ = frame;
    // An empty rectangle counts as hidden. A frame at (10, 20) of size 300 by 40 is sent as
    // "island 10 20 300 40".
    if (!frame || frame->isEmpty()) {
        send("island none\n");
        return;
    }
    send(QStringLiteral("island %1 %2 %3 %4\n")
             .arg(frame->x())
             .arg(frame->y())
             .arg(frame->width())
             .arg(frame->height())
             .toLatin1());
}

} // namespace quillory::wayland
