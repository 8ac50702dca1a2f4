// SPDX-License-Identifier: GPL-3.0-or-later
// The hot key through KGlobalAccel on a private bus: a connection of the test plays KWin's KGlobalAccel (it owns
// org.kde.kglobalaccel and answers on a thread of its own, as KWin answers from its own process), another one
// is the application's, a third one is any other program on the bus.
#include "KdeTriggerPlatform.h"
#include "EventLoopWait.h"
#include "PrivateBus.h"
#include "TestMain.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

std::unique_ptr<QCoreApplication> quillory::test::makeTestApplication(int& argc, char** argv) {
    return std::make_unique<QCoreApplication>(argc, argv);
}

namespace quillory::kde {
namespace {

// A component name of the test's own, so two test programs on one bus could not meet.
const QString kTestComponent = QStringLiteral("app.quillory.QuilloryTest");
const QString kTestComponentPath = QStringLiteral("/component/app_quillory_QuilloryTest");
constexpr int kControlShiftD = 0x06000044; // Qt::CTRL | Qt::SHIFT | Qt::Key_D

using test::waitUntil;

// KGlobalAccel as KWin serves it, reduced to what the application calls; it logs each call.
class FakeKGlobalAccel : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.KGlobalAccel")
public:
    bool refusing = false; // another program's action holds every key

    QStringList log() const {
        QMutexLocker lock(&mutex_);
        return log_;
    }

public Q_SLOTS:
    Q_SCRIPTABLE void doRegister(const QStringList& action) { record("doRegister " + action.join('|')); }
    Q_SCRIPTABLE QList<int> setShortcut(const QStringList& action, const QList<int>& keys, uint flags) {
        record(QStringLiteral("setShortcut %1 %2 %3")
                   .arg(action.value(1))
                   .arg(keys.value(0), 0, 16)
                   .arg(flags));
        return refusing ? QList<int>{} : keys;
    }
    Q_SCRIPTABLE QDBusObjectPath getComponent(const QString& component) {
        record("getComponent " + component);
        return QDBusObjectPath(QStringLiteral("/component/") + QString(component).replace('.', '_'));
    }
    Q_SCRIPTABLE bool unregister(const QString& component, const QString& action) {
        record("unregister " + component + " " + action);
        return true;
    }

private:
    void record(const QString& line) {
        QMutexLocker lock(&mutex_);
        log_ << line;
    }
    mutable QMutex mutex_;
    QStringList log_;
};

// The fake on a thread of its own: the application's calls block until they are answered.
class KGlobalAccelService {
public:
    KGlobalAccelService(test::PrivateBus& bus, const QString& connectionName) {
        qDBusRegisterMetaType<QList<int>>();
        thread_.start();
        fake_.moveToThread(&thread_);
        connection_ = std::make_unique<QDBusConnection>(bus.connect(connectionName));
        connection_->registerObject(QStringLiteral("/kglobalaccel"), &fake_, QDBusConnection::ExportScriptableSlots);
        registered_ = connection_->registerService(QString::fromLatin1(KGlobalAccelHotKeyGrabber::kServiceName));
        name_ = connectionName;
    }
    ~KGlobalAccelService() { stop(); }
    void stop() {
        if (thread_.isRunning()) {
            connection_->unregisterService(QString::fromLatin1(KGlobalAccelHotKeyGrabber::kServiceName));
            connection_->unregisterObject(QStringLiteral("/kglobalaccel"));
            thread_.quit();
            thread_.wait();
        }
    }
    [[nodiscard]] bool isServing() const { return registered_; }
    FakeKGlobalAccel& fake() { return fake_; }
    QDBusConnection& connection() { return *connection_; }

private:
    QThread thread_;
    FakeKGlobalAccel fake_;
    std::unique_ptr<QDBusConnection> connection_;
    QString name_;
    bool registered_ = false;
};

// The pressed signal of `component`'s action, as KWin sends it (to everyone, or to `destination` alone).
QDBusMessage pressed(const QString& component, const QString& action, const QString& destination = {}) {
    QDBusMessage signal =
        destination.isEmpty()
            ? QDBusMessage::createSignal(kTestComponentPath, QStringLiteral("org.kde.kglobalaccel.Component"),
                                         QStringLiteral("globalShortcutPressed"))
            : QDBusMessage::createTargetedSignal(destination, kTestComponentPath,
                                                 QStringLiteral("org.kde.kglobalaccel.Component"),
                                                 QStringLiteral("globalShortcutPressed"));
    signal << component << action << qlonglong(0);
    return signal;
}

class KGlobalAccelTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.running()) {
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        }
        service = std::make_unique<KGlobalAccelService>(bus, QStringLiteral("kwin"));
        ASSERT_TRUE(service->isServing());
        makePlatform();
    }
    void makePlatform() {
        auto base = std::make_unique<NullTriggerPlatform>();
        baseGrabber = &base->hotKeyGrabber();
        application = bus.connect(QStringLiteral("application"));
        platform = std::make_unique<KdeTriggerPlatform>(std::move(base), application, kTestComponent);
    }
    std::unique_ptr<GlobalHotKey> registerKey(const HotKeyCombination& combination = HotKeyCombination::controlShiftD) {
        return platform->hotKeys().registerHotKey(combination, [this] { ++presses; });
    }
    // Sends from `from` and makes sure the bus has it before the call returns.
    static void send(QDBusConnection& from, const QDBusMessage& message) {
        from.send(message);
        from.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")); // a round trip
    }

    test::PrivateBus bus;
    std::unique_ptr<KGlobalAccelService> service;
    QDBusConnection application{QString()};
    NullHotKeyGrabber* baseGrabber = nullptr;
    std::unique_ptr<KdeTriggerPlatform> platform;
    int presses = 0;
};

TEST_F(KGlobalAccelTest, TheKeyIsASessionActionOfKGlobalAccelAndItsPressRunsTheAction) {
    auto key = registerKey();
    ASSERT_NE(key, nullptr);
    const QString action = QString::fromLatin1(KGlobalAccelHotKeyGrabber::kAction);
    EXPECT_EQ(service->fake().log(),
              (QStringList{"doRegister " + kTestComponent + "|" + action + "|Quillory|Show Island",
                           QStringLiteral("setShortcut %1 %2 6").arg(action).arg(kControlShiftD, 0, 16),
                           QStringLiteral("setShortcut %1 %2 5").arg(action).arg(kControlShiftD, 0, 16),
                           "getComponent " + kTestComponent}));
    EXPECT_EQ(platform->grabber().boundID(), key->id());
    // KWin has the key: the X display does not grab it as well.
    baseGrabber->simulatePress(HotKeyCombination::controlShiftD);
    EXPECT_EQ(presses, 0);

    send(service->connection(), pressed(kTestComponent, action));
    ASSERT_TRUE(waitUntil([&] { return presses == 1; }));
    // Another action of the component, or another component, is not this key.
    send(service->connection(), pressed(kTestComponent, QStringLiteral("other")));
    send(service->connection(), pressed(QStringLiteral("org.kde.other"), action));
    send(service->connection(), pressed(kTestComponent, action));
    ASSERT_TRUE(waitUntil([&] { return presses >= 2; }));
    EXPECT_EQ(presses, 2);

    // Given up (the setting turned off): KGlobalAccel forgets the action, and a late press finds nothing.
    key->unregister();
    EXPECT_EQ(service->fake().log().constLast(), "unregister " + kTestComponent + " " + action);
    EXPECT_EQ(platform->grabber().boundID(), 0u);
    send(service->connection(), pressed(kTestComponent, action));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(presses, 2);
}

TEST_F(KGlobalAccelTest, OnlyTheOwnerOfKGlobalAccelIsHeard) {
    auto key = registerKey();
    ASSERT_NE(key, nullptr);
    const QString action = QString::fromLatin1(KGlobalAccelHotKeyGrabber::kAction);
    QDBusConnection other = bus.connect(QStringLiteral("other"));
    // To everyone, and to the application alone (which no match rule keeps out).
    send(other, pressed(kTestComponent, action));
    send(other, pressed(kTestComponent, action, application.baseService()));
    // KGlobalAccel's own press comes after them: once it has arrived, they have too.
    send(service->connection(), pressed(kTestComponent, action));
    ASSERT_TRUE(waitUntil([&] { return presses >= 1; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(presses, 1);
}

TEST_F(KGlobalAccelTest, AKeyHeldByAnotherProgramIsRefusedAndLeavesNothingBehind) {
    service->fake().refusing = true;
    EXPECT_EQ(registerKey(), nullptr);
    const QString action = QString::fromLatin1(KGlobalAccelHotKeyGrabber::kAction);
    EXPECT_EQ(service->fake().log().constLast(), "unregister " + kTestComponent + " " + action);
    EXPECT_EQ(platform->grabber().boundID(), 0u);
}

TEST_F(KGlobalAccelTest, TheApplicationsEndUnregistersTheKey) {
    auto key = registerKey();
    ASSERT_NE(key, nullptr);
    // Quitting ends the triggers with the key still held: the registry's end lets go of it.
    platform.reset();
    EXPECT_EQ(service->fake().log().constLast(),
              "unregister " + kTestComponent + " " + QString::fromLatin1(KGlobalAccelHotKeyGrabber::kAction));
}

TEST_F(KGlobalAccelTest, OtherKeysAndEveryKeyWithoutKGlobalAccelAreTheFallbacks) {
    // Escape (taken while a result is dragged out) is no key of KGlobalAccel's form here.
    const HotKeyCombination escape{0xff1b, 0};
    auto escapeKey = registerKey(escape);
    ASSERT_NE(escapeKey, nullptr);
    baseGrabber->simulatePress(escape);
    EXPECT_EQ(presses, 1);

    service->stop();
    ASSERT_TRUE(waitUntil([&] {
        return !application.interface()->isServiceRegistered(
            QString::fromLatin1(KGlobalAccelHotKeyGrabber::kServiceName));
    }));
    makePlatform(); // started while no KGlobalAccel runs
    auto key = registerKey();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(platform->grabber().boundID(), 0u);
    baseGrabber->simulatePress(HotKeyCombination::controlShiftD);
    EXPECT_EQ(presses, 2);
}

TEST_F(KGlobalAccelTest, ANewKGlobalAccelGetsTheKeyAgain) {
    auto key = registerKey();
    ASSERT_NE(key, nullptr);
    const QString action = QString::fromLatin1(KGlobalAccelHotKeyGrabber::kAction);
    service->stop(); // KWin ends ...
    KGlobalAccelService restarted(bus, QStringLiteral("kwin2")); // ... and a new one starts
    ASSERT_TRUE(restarted.isServing());
    ASSERT_TRUE(waitUntil([&] { return restarted.fake().log().contains("getComponent " + kTestComponent); }));
    send(service->connection(), pressed(kTestComponent, action)); // the old one is no longer heard
    send(restarted.connection(), pressed(kTestComponent, action));
    ASSERT_TRUE(waitUntil([&] { return presses >= 1; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(presses, 1);
}

TEST_F(KGlobalAccelTest, ANewKGlobalAccelThatRefusesTheKeyIsALoss) {
    auto key = registerKey();
    ASSERT_NE(key, nullptr);
    std::vector<std::uint32_t> lost;
    platform->hotKeys().setLossHandler([&](std::uint32_t id) { lost.push_back(id); });
    service->stop();
    KGlobalAccelService restarted(bus, QStringLiteral("kwin2"));
    restarted.fake().refusing = true;
    ASSERT_TRUE(restarted.isServing());
    ASSERT_TRUE(waitUntil([&] { return !lost.empty(); }));
    EXPECT_EQ(lost, std::vector<std::uint32_t>{key->id()});
    EXPECT_EQ(platform->hotKeys().registeredCount(), 0u);
}

TEST(KGlobalAccelKey, IsQtsKeyCodeWithItsModifiers) {
    struct Case {
        HotKeyCombination combination;
        std::optional<int> key;
    };
    const Case cases[] = {
        {HotKeyCombination::controlShiftD, kControlShiftD},
        {{'1', HotKeyCombination::super}, 0x10000031},
        {{'z', HotKeyCombination::alt | HotKeyCombination::control}, 0x0c00005a},
        {{0xff1b, 0}, std::nullopt},                           // Escape
        {{0xffc9, HotKeyCombination::super}, std::nullopt},    // F12
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KGlobalAccelHotKeyGrabber::qtKey(c.combination), c.key) << c.combination.keysym;
    }
}

TEST(KdeWaylandSession, IsToldByTheSessionVariables) {
    const QByteArray type = qgetenv("XDG_SESSION_TYPE");
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    const struct {
        const char* sessionType;
        const char* currentDesktop;
        bool expected;
    } cases[] = {{"wayland", "KDE", true},   {"wayland", "kde", true},  {"x11", "KDE", false},
                 {"wayland", "GNOME", false}, {"wayland", "sway", false}, {"", "KDE", false}};
    for (const auto& [sessionType, currentDesktop, expected] : cases) {
        qputenv("XDG_SESSION_TYPE", sessionType);
        qputenv("XDG_CURRENT_DESKTOP", currentDesktop);
        EXPECT_EQ(isKdeWaylandSession(), expected) << sessionType << " " << currentDesktop;
    }
    qputenv("XDG_SESSION_TYPE", type);
    qputenv("XDG_CURRENT_DESKTOP", desktop);
}

} // namespace
} // namespace quillory::kde

#include "KdeTriggersTest.moc"
