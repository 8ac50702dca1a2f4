// SPDX-License-Identifier: GPL-3.0-or-later
// The application's side of the Wayland drag sensor (quillory-drag-sensor/): starts the program with its end
// of a socket pair as its only channel (no name another program could take), tells it when to map its strips,
// and turns its report lines into signals. A sensor that dies is started again after a pause that doubles
// with each quick death (one second up to a minute); one that says the compositor lacks what it needs is not.
// The sensor ends with the application: this object ends it, and the sensor also ends when its channel
// closes or its parent dies. Main thread only.
#pragma once

#include "FileDescriptor.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QStringList>
#include <QTimer>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

class QSocketNotifier;

namespace quillory::wayland {

// One line of the sensor's, parsed; nothing for a line that does not follow its grammar.
struct SensorReport {
    enum class Kind { ready, unsupported, enter, motion, leave, over, out, drop };
    Kind kind;
    QPointF position;
    QStringList types; // enter: the drag's MIME types; drop: the dropped URIs
    QString reason;
};
[[nodiscard]] std::optional<SensorReport> parseSensorReport(QByteArrayView line);

// A started sensor: the application's end of its channel and its process (none in tests).
struct SensorConnection {
    FileDescriptor socket;
    std::optional<pid_t> process;
};

class WaylandDragSensor final : public QObject {
    Q_OBJECT
public:
    // Starts a sensor; nothing when it could not be started.
    using Launcher = std::function<std::optional<SensorConnection>()>;

    // Starts the sensor at once.
    explicit WaylandDragSensor(Launcher launcher, QObject* parent = nullptr);
    ~WaylandDragSensor() override;

    // The launcher of the real program: `program` gets "--socket-fd 3", standard input from /dev/null and
    // no other inherited descriptor.
    [[nodiscard]] static Launcher programLauncher(std::filesystem::path program);
    // The program beside the application's modules, or empty.
    [[nodiscard]] static std::filesystem::path installedProgram();

    // The strips go up on every output (`overlay`: above full-screen windows too) or come down.
    void mapStrips(bool overlay);
    void unmapStrips();
    // Where the island is, in the compositor's logical pixels, or none while it is hidden: while the strips
    // are up the sensor covers it, takes drags there and reports them (islandOver, islandOut, islandDrop).
    void setIslandFrame(std::optional<QRect> frame);

    [[nodiscard]] bool isReady() const { return ready_; }
    // The compositor lacks what the sensor needs: it is not started again.
    [[nodiscard]] bool isUnsupported() const { return unsupported_; }
    [[nodiscard]] std::optional<pid_t> process() const { return process_; }
    [[nodiscard]] int starts() const { return starts_; }

    // How long to wait before the next start after `failures` quick deaths in a row.
    [[nodiscard]] static std::chrono::milliseconds restartDelay(int failures);

Q_SIGNALS:
    void readyChanged(bool ready);
    // A drag entered a strip (its MIME types), moved in one, left one. Positions in the compositor's logical
    // pixels; `seconds` on the steady clock.
    void dragEntered(const QStringList& types, QPointF position, double seconds);
    void dragMoved(QPointF position, double seconds);
    void dragLeft(QPointF position);
    // A drag over the island's cover, its leaving, its drop with these URIs.
    void islandOver(QPointF position);
    void islandOut();
    void islandDrop(QPointF position, const QStringList& uris);

private:
    void start();
    void readable();
    void lost();
    void send(const QByteArray& line);

    Launcher launcher_;
    FileDescriptor socket_;
    std::optional<pid_t> process_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer restart_;
    QElapsedTimer runningFor_;
    int failures_ = 0;
    int starts_ = 0;
    bool ready_ = false;
    bool unsupported_ = false;
    std::optional<QRect> islandFrame_;
};

} // namespace quillory::wayland
