// SPDX-License-Identifier: GPL-3.0-or-later
// The application's side of the Wayland drag sensor: its report lines, the channel and restarts with a
// sensor played by the test over a socket pair, the session events the platform makes of a strip's visit,
// and the real program where no compositor answers.
#include "WaylandTriggerPlatform.h"

#include "EventLoopWait.h"
#include "PrivateBus.h"
#include "TestFolder.h"
#include "TestMain.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

std::unique_ptr<QCoreApplication> quillory::test::makeTestApplication(int& argc, char** argv) {
    return std::make_unique<QCoreApplication>(argc, argv);
}

namespace quillory::wayland {
namespace {

constexpr double kScreenHeight = 1080;

using test::waitUntil;

TEST(SensorReport, ParsesItsGrammarAndNothingElse) {
    using Kind = SensorReport::Kind;
    const auto enter = parseSensorReport("enter 960.0 1.5 text/uri-list text/plain\n");
    ASSERT_TRUE(enter);
    EXPECT_EQ(enter->kind, Kind::enter);
    EXPECT_EQ(enter->position, QPointF(960, 1.5));
    EXPECT_EQ(enter->types, (QStringList{QStringLiteral("text/uri-list"), QStringLiteral("text/plain")}));
    EXPECT_EQ(parseSensorReport("motion -5 7")->kind, Kind::motion);
    EXPECT_EQ(parseSensorReport("leave 1 2\n")->kind, Kind::leave);
    EXPECT_EQ(parseSensorReport("ready\n")->kind, Kind::ready);
    EXPECT_EQ(parseSensorReport("unsupported no-layer-shell\n")->reason, QStringLiteral("no-layer-shell"));

    for (const char* bad : {"", "hello", "motion 1", "motion 1 2 3", "motion x 2", "motion nan 2", "motion inf 1",
                            "motion 1e300 2", "leave 1 2 text/plain", "enter 1", "ready now", "unsupported"}) {
        EXPECT_FALSE(parseSensorReport(bad)) << bad;
    }
    std::string many = "enter 1 1";
    for (int i = 0; i < 40; ++i) {
        many += " t/" + std::to_string(i);
    }
    EXPECT_FALSE(parseSensorReport(QByteArrayView(many.data(), qsizetype(many.size()))));
    EXPECT_FALSE(parseSensorReport(QByteArray(9000, 'a')));
}

// The test plays the sensor: each start hands the application one end of a new socket pair.
class FakeSensors {
public:
    WaylandDragSensor::Launcher launcher() {
        return [this]() -> std::optional<SensorConnection> {
            if (refuse) {
                return std::nullopt;
            }
            int ends[2] = {-1, -1};
            if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
                return std::nullopt;
            }
            theirs.emplace_back(ends[1]);
            return SensorConnection{FileDescriptor(ends[0]), std::nullopt};
        };
    }
    void say(const char* line) { ASSERT_GT(::send(theirs.back().get(), line, std::strlen(line), 0), 0); }
    std::string heard() {
        char buffer[256];
        const ssize_t got = ::recv(theirs.back().get(), buffer, sizeof buffer, 0);
        return got > 0 ? std::string(buffer, size_t(got)) : std::string();
    }
    void die() { theirs.back().reset(); }

    std::vector<FileDescriptor> theirs;
    bool refuse = false;
};

TEST(WaylandDragSensor, ReportsTheSensorsLinesAndStartsADeadSensorAgainUnlessItIsUnsupported) {
    FakeSensors sensors;
    WaylandDragSensor sensor(sensors.launcher());
    std::vector<std::string> log;
    QObject::connect(&sensor, &WaylandDragSensor::dragEntered, [&](const QStringList& types, QPointF p, double) {
        log.push_back("enter " + types.join(',').toStdString() + " " + std::to_string(int(p.x())));
    });
    QObject::connect(&sensor, &WaylandDragSensor::dragMoved,
                     [&](QPointF p, double) { log.push_back("motion " + std::to_string(int(p.y()))); });
    QObject::connect(&sensor, &WaylandDragSensor::dragLeft, [&](QPointF) { log.push_back("leave"); });
    QObject::connect(&sensor, &WaylandDragSensor::islandOver,
                     [&](QPointF p) { log.push_back("over " + std::to_string(int(p.x()))); });
    QObject::connect(&sensor, &WaylandDragSensor::islandOut, [&] { log.push_back("out"); });
    QObject::connect(&sensor, &WaylandDragSensor::islandDrop, [&](QPointF, const QStringList& uris) {
        log.push_back("drop " + uris.join('|').toStdString());
    });

    ASSERT_EQ(sensors.theirs.size(), 1u);
    sensors.say("ready\n");
    ASSERT_TRUE(waitUntil([&] { return sensor.isReady(); }));
    EXPECT_EQ(sensors.heard(), "island none\n");
    sensor.setIslandFrame(QRect(660, 0, 600, 132));
    EXPECT_EQ(sensors.heard(), "island 660 0 600 132\n");
    sensor.mapStrips(false);
    EXPECT_EQ(sensors.heard(), "map top\n");
    sensor.mapStrips(true);
    EXPECT_EQ(sensors.heard(), "map overlay\n");
    sensor.unmapStrips();
    EXPECT_EQ(sensors.heard(), "unmap\n");

    sensors.say("enter 960 1 text/uri-list\n");
    sensors.say("garbage that is left out\n");
    sensors.say("motion 961 3\n");
    sensors.say("leave 961 3\n");
    sensors.say("over 900 60\n");
    sensors.say("out\n");
    sensors.say("drop 956 72 file:///tmp/a%20b.png file:///tmp/c.pdf\n");
    ASSERT_TRUE(waitUntil([&] { return log.size() == 6; }));
    EXPECT_EQ(log, (std::vector<std::string>{"enter text/uri-list 960", "motion 3", "leave", "over 900", "out",
                                             "drop file:///tmp/a%20b.png|file:///tmp/c.pdf"}));

    // A sensor that dies is started again, after a pause, and learns where the island is.
    sensors.die();
    ASSERT_TRUE(waitUntil([&] { return sensors.theirs.size() == 2; }));
    EXPECT_FALSE(sensor.isReady());
    sensors.say("ready\n");
    ASSERT_TRUE(waitUntil([&] { return sensor.isReady(); }));
    EXPECT_EQ(sensors.heard(), "island 660 0 600 132\n");
    // One that says it can't work here is not.
    sensors.say("unsupported no-layer-shell\n");
    ASSERT_TRUE(waitUntil([&] { return sensor.isUnsupported(); }));
    sensors.die();
    QElapsedTimer clock;
    clock.start();
    waitUntil([&] { return clock.elapsed() > 2'500; });
    EXPECT_EQ(sensors.theirs.size(), 2u);
}

TEST(WaylandDragSensor, WaitsLongerAfterEachQuickDeathUpToAMinute) {
    using std::chrono::milliseconds;
    EXPECT_EQ(WaylandDragSensor::restartDelay(1), milliseconds(1'000));
    EXPECT_EQ(WaylandDragSensor::restartDelay(2), milliseconds(2'000));
    EXPECT_EQ(WaylandDragSensor::restartDelay(4), milliseconds(8'000));
    EXPECT_EQ(WaylandDragSensor::restartDelay(7), milliseconds(60'000));
    EXPECT_EQ(WaylandDragSensor::restartDelay(100), milliseconds(60'000));
}

TEST(WaylandTriggerPlatform, AVisitOfAStripIsADragSessionAtTheReportedPointer) {
    FakeSensors sensors;
    auto screens = std::make_unique<FixedScreenSnapshotProvider>();
    FixedScreenSnapshotProvider* baseScreens = screens.get();
    baseScreens->setPointerLocation({5, 5});
    // Over Wayland windows the X display does not see the pointer.
    baseScreens->setPointerKnown(false);
    ScreenSnapshot screen;
    screen.frame = {0, 0, 1920, kScreenHeight};
    screen.visibleFrame = screen.frame;
    baseScreens->setScreens({screen});
    WaylandTriggerPlatform platform(std::make_unique<NullTriggerPlatform>(std::move(screens)),
                                    [](QPointF p) { return Point{p.x(), kScreenHeight - p.y()}; },
                                    sensors.launcher());
    auto watcher = platform.makeDragWatcher(ShakeSensitivity::normal);
    std::vector<DragSessionTracker::Event> events;
    watcher->setEventHandler([&](const DragSessionTracker::Event& event) { events.push_back(event); });
    watcher->start();
    using Kind = DragSessionTracker::Event::Kind;

    sensors.say("enter 960 1 text/uri-list\n");
    sensors.say("motion 970 2\n");
    ASSERT_TRUE(waitUntil([&] { return events.size() == 3; }));
    // The drag came from inside the screen (out of the sensor's sight) and reached the top edge only now.
    EXPECT_EQ(events[0], (DragSessionTracker::Event{Kind::began, {960, kScreenHeight / 2}}));
    EXPECT_EQ(events[1], (DragSessionTracker::Event{Kind::moved, {960, kScreenHeight - 1}}));
    EXPECT_EQ(events[2], (DragSessionTracker::Event{Kind::moved, {970, kScreenHeight - 2}}));
    events.erase(events.begin());
    // While the sensor follows the drag, its position is the pointer's.
    EXPECT_EQ(platform.screens().pointerLocation(), (Point{970, kScreenHeight - 2}));
    sensors.say("leave 970 40\n");
    ASSERT_TRUE(waitUntil([&] { return events.size() == 3; }));
    EXPECT_EQ(events[2].kind, Kind::ended);
    EXPECT_EQ(platform.screens().pointerLocation(), (Point{970, kScreenHeight - 40}));
    // The sensor's pointer is known where the X display's is not (the hot key's island comes there).
    EXPECT_EQ(platform.screens().knownPointerLocation(), (Point{970, kScreenHeight - 40}));

    // The next visit is a session of its own; a drag of nothing the island takes is none.
    sensors.say("enter 0 500 text/plain\n");
    sensors.say("motion 1 500\n");
    sensors.say("leave 1 500\n");
    sensors.say("enter 1919 500 text/plain image/png\n");
    ASSERT_TRUE(waitUntil([&] { return events.size() == 5; }));
    EXPECT_EQ(events[3], (DragSessionTracker::Event{Kind::began, {960, kScreenHeight / 2}}));
    EXPECT_EQ(events[4], (DragSessionTracker::Event{Kind::moved, {1919, kScreenHeight - 500}}));
    // Once the X display sees the pointer move, its position wins again.
    sensors.say("leave 1919 500\n");
    ASSERT_TRUE(waitUntil([&] { return events.size() == 6; }));
    baseScreens->setPointerLocation({100, 100});
    EXPECT_EQ(platform.screens().pointerLocation(), (Point{100, 100}));
    // Then only the X display knows where it is, or nobody does.
    EXPECT_EQ(platform.screens().knownPointerLocation(), std::nullopt);
    baseScreens->setPointerKnown(true);
    EXPECT_EQ(platform.screens().knownPointerLocation(), (Point{100, 100}));
}

// Plays KWin's scripting interface on a private bus: records the scripts it is asked to load and unload.
class FakeKWinScripting : public QDBusVirtualObject {
public:
    QStringList loaded;   // the scripts' text
    QStringList unloaded; // plugin names
    int runs = 0;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QLatin1String("loadScript")) {
            QFile file(message.arguments().value(0).toString());
            loaded << (file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString());
            connection.send(message.createReply(QVariant(7)));
        } else if (message.member() == QLatin1String("unloadScript")) {
            unloaded << message.arguments().value(0).toString();
            connection.send(message.createReply(QVariant(true)));
        } else if (message.member() == QLatin1String("run") && message.path() == QLatin1String("/7")) {
            ++runs;
            connection.send(message.createReply());
        } else {
            return false;
        }
        return true;
    }
};

TEST(KWinPointerReporter, FollowsThePointerForADragsFirstMomentsAndHearsOnlyKWin) {
    test::PrivateBus bus;
    if (!bus.running()) {
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    }
    const QString kwinName = QStringLiteral("org.kde.KWinTest");
    QDBusConnection kwin = bus.connect(QStringLiteral("kwin"));
    ASSERT_TRUE(kwin.registerService(kwinName));
    FakeKWinScripting scripting;
    ASSERT_TRUE(kwin.registerVirtualObject(QStringLiteral("/"), &scripting, QDBusConnection::SubPath));
    QDBusConnection application = bus.connect(QStringLiteral("application"));
    QDBusConnection intruder = bus.connect(QStringLiteral("intruder"));
    test::TestFolder folder;

    KWinPointerReporter reporter(application, folder.path() / "scripts", kwinName);
    ASSERT_TRUE(reporter.isAvailable());
    std::vector<QPointF> moves;
    int ended = 0;
    QObject::connect(&reporter, &KWinPointerReporter::pointerMoved,
                     [&](QPointF p, double) { moves.push_back(p); });
    QObject::connect(&reporter, &KWinPointerReporter::followingEnded, [&] { ++ended; });

    const auto pointer = [&](QDBusConnection& from, QVariant x, QVariant y) {
        QDBusMessage call = QDBusMessage::createMethodCall(application.baseService(),
                                                           QString::fromLatin1(KWinPointerReporter::kObjectPath),
                                                           QString::fromLatin1(KWinPointerReporter::kInterface),
                                                           QStringLiteral("Pointer"));
        call << x << y;
        // Answered by this very thread: wait while turning its events over.
        QDBusPendingCall pending = from.asyncCall(call);
        waitUntil([&] { return pending.isFinished(); });
        return pending.reply();
    };
    // Not following: even KWin is not heard.
    EXPECT_EQ(pointer(kwin, 1.0, 2.0).type(), QDBusMessage::ErrorMessage);

    reporter.follow();
    ASSERT_TRUE(waitUntil([&] { return scripting.runs == 1; }));
    ASSERT_EQ(scripting.loaded.size(), 1);
    // The script calls the application's own connection.
    EXPECT_TRUE(scripting.loaded[0].contains(application.baseService()));
    EXPECT_TRUE(scripting.loaded[0].contains(QStringLiteral("workspace.cursorPos")));

    EXPECT_EQ(pointer(kwin, 300.5, 400).type(), QDBusMessage::ReplyMessage); // KWin sends whole numbers too
    const QDBusMessage refused = pointer(intruder, 10.0, 10.0);
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    pointer(kwin, std::nan(""), 3.0);
    ASSERT_TRUE(waitUntil([&] { return !moves.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(moves, (std::vector<QPointF>{{300.5, 400}}));

    // A few seconds later the script goes, and KWin is not heard again.
    ASSERT_TRUE(waitUntil([&] { return ended == 1 && scripting.unloaded.size() == 1; }));
    EXPECT_FALSE(reporter.isFollowing());
    EXPECT_EQ(pointer(kwin, 5.0, 5.0).type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(moves.size(), 1u);
}

TEST(WaylandDragSensorProgram, SaysItIsUnsupportedWhereNoCompositorAnswers) {
    const QByteArray display = qgetenv("WAYLAND_DISPLAY");
    qputenv("WAYLAND_DISPLAY", "/nonexistent/quillory-test-display");
    WaylandDragSensor sensor(WaylandDragSensor::programLauncher(QUILLORY_DRAG_SENSOR));
    const bool unsupported = waitUntil([&] { return sensor.isUnsupported(); });
    qputenv("WAYLAND_DISPLAY", display);
    ASSERT_TRUE(unsupported);
    // It ends by itself and is not started again.
    ASSERT_TRUE(waitUntil([&] { return !sensor.process(); }));
    EXPECT_EQ(sensor.starts(), 1);
}

} // namespace
} // namespace quillory::wayland
