// SPDX-License-Identifier: GPL-3.0-or-later
// The application's side of the GNOME Shell extension on a private bus: a connection of the test plays the
// shell (it owns org.gnome.Shell and calls as the extension does), another one is the application's.
#include "GnomeShellTriggerPlatform.h"
#include "EventLoopWait.h"
#include "PrivateBus.h"
#include "ShellSensorInterface.h"
#include "TestMain.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

std::unique_ptr<QCoreApplication> quillory::test::makeTestApplication(int& argc, char** argv) {
    return std::make_unique<QCoreApplication>(argc, argv);
}

namespace quillory::gnome {
namespace {

constexpr double kScreenHeight = 1080;
// A name of the test's own, so two test programs on one bus could not meet.
const QString kTestBusName = QStringLiteral("app.quillory.QuilloryTest");

using test::waitUntil;

// Records the HotKey values announced by PropertiesChanged, and counts the announcements of the others.
class PropertyChanges : public QObject {
    Q_OBJECT
public:
    QStringList values;
    int menuChanges = 0;
    int pausedChanges = 0;
public Q_SLOTS:
    void changed(const QString&, const QVariantMap& properties, const QStringList&) {
        if (properties.contains(QStringLiteral("HotKey"))) {
            values.append(properties.value(QStringLiteral("HotKey")).toString());
        }
        menuChanges += int(properties.contains(QStringLiteral("Menu")));
        pausedChanges += int(properties.contains(QStringLiteral("Paused")));
    }
};

class ShellSensorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.running()) {
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        }
        shell = bus.connect(QStringLiteral("shell"));
        ASSERT_TRUE(shell.registerService(QString::fromLatin1(GnomeShellSensorService::kShellBusName)));
        auto screens = std::make_unique<FixedScreenSnapshotProvider>();
        baseScreens = screens.get();
        baseScreens->setPointerLocation({5, 5});
        auto base = std::make_unique<NullTriggerPlatform>(std::move(screens));
        baseGrabber = &base->hotKeyGrabber();
        // The shell's pixels count down from the top; the y-up space counts up from the bottom.
        platform = std::make_unique<GnomeShellTriggerPlatform>(
            std::move(base), bus.connect(QStringLiteral("application")),
            [](QPointF p) {
                return Point{p.x(), kScreenHeight - p.y()};
            },
            kTestBusName);
        ASSERT_TRUE(platform->service().isServing());
        watcher = platform->makeDragWatcher(ShakeSensitivity::normal);
        watcher->setEventHandler([this](const DragSessionTracker::Event& e) {
            static const char* const names[] = {"began", "moved", "shake", "ended"};
            log.push_back(std::string(names[int(e.kind)]) + "@" + std::to_string(int(e.point.x)) + "," +
                          std::to_string(int(e.point.y)));
        });
        watcher->start();
    }

    // Calls the application as the extension does, from `from` (the shell unless said otherwise), and
    // waits for the answer; returns the error name, or empty.
    QString call(const QString& method, const QVariantList& arguments, QDBusConnection* from = nullptr,
                 const QString& interface = QString::fromLatin1(GnomeShellSensorService::kInterface)) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            kTestBusName, QString::fromLatin1(GnomeShellSensorService::kObjectPath), interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = (from ? *from : shell).call(message, QDBus::BlockWithGui, 30'000);
        return reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QString();
    }
    // Records the application's PropertiesChanged as the extension hears them.
    bool listen(PropertyChanges& changes) {
        return shell.connect(kTestBusName, QString::fromLatin1(GnomeShellSensorService::kObjectPath),
                             QStringLiteral("org.freedesktop.DBus.Properties"),
                             QStringLiteral("PropertiesChanged"), &changes,
                             SLOT(changed(QString, QVariantMap, QStringList)));
    }
    // A property as the extension reads it, from `from` (the shell unless said otherwise).
    QVariant property(const QString& name, QDBusConnection* from = nullptr) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            kTestBusName, QString::fromLatin1(GnomeShellSensorService::kObjectPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        message << QString::fromLatin1(GnomeShellSensorService::kInterface) << name;
        const QDBusMessage reply = (from ? *from : shell).call(message, QDBus::BlockWithGui, 30'000);
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    QString hotKeyProperty() { return property(QStringLiteral("HotKey")).toString(); }
    // The Menu property decoded from its wire form, as "id:enabled:checked" lines.
    QStringList menuProperty(QDBusConnection* from = nullptr) {
        ShellMenu menu;
        property(QStringLiteral("Menu"), from).value<QDBusArgument>() >> menu;
        QStringList lines;
        for (const ShellMenuEntry& entry : menu) {
            lines.append(QStringList{entry.id, QString::number(int(entry.enabled)),
                                     QString::number(int(entry.checked))}
                             .join(QLatin1Char(':')));
        }
        return lines;
    }
    static QVariantList began(QStringList types, double x, double y, double seconds,
                              bool fullScreen = false) {
        return {types, x, y, qlonglong(seconds * 1e6), fullScreen};
    }
    static QVariantList moved(double x, double y, double seconds) { return {x, y, qlonglong(seconds * 1e6)}; }

    test::PrivateBus bus;
    QDBusConnection shell{QString()};
    FixedScreenSnapshotProvider* baseScreens = nullptr;
    NullHotKeyGrabber* baseGrabber = nullptr;
    std::unique_ptr<GnomeShellTriggerPlatform> platform;
    std::unique_ptr<GlobalDragWatcher> watcher;
    std::vector<std::string> log;
};

TEST_F(ShellSensorTest, AShellDragIsASessionWithItsWigglesAndItsPointer) {
    EXPECT_EQ(call(QStringLiteral("Attach"), {2u}), QString());
    EXPECT_TRUE(platform->service().isExtensionAttached());

    EXPECT_EQ(call(QStringLiteral("DragBegan"), began({"text/plain", "text/uri-list"}, 900, 500, 100.0)), "");
    EXPECT_EQ(platform->screens().pointerLocation(), (Point{900, 580}));
    // A wiggle on the shell's clock: three reversals well inside the time window.
    double t = 100.0;
    for (double x : {960, 900, 960, 900, 960}) {
        call(QStringLiteral("DragMoved"), moved(x, 500, t += 0.08));
    }
    call(QStringLiteral("DragEnded"), {940.0, 300.0});
    ASSERT_TRUE(waitUntil([&] { return !log.empty() && log.back().rfind("ended", 0) == 0; }));
    EXPECT_EQ(log,
              (std::vector<std::string>{"began@900,580", "moved@960,580", "moved@900,580", "moved@960,580",
                                        "moved@900,580", "shake@900,580", "moved@960,580", "ended@940,780"}));

    // After the drag the shell's last position holds until the X display sees the pointer move.
    EXPECT_EQ(platform->screens().pointerLocation(), (Point{940, 780}));
    baseScreens->setPointerLocation({6, 6});
    EXPECT_EQ(platform->screens().pointerLocation(), (Point{6, 6}));
}

TEST_F(ShellSensorTest, OnlyDragsOfFilesLinksOrImagesBeginASession) {
    const std::vector<std::pair<QStringList, bool>> cases = {
        {{"text/plain;charset=utf-8", "text/plain"}, false},
        {{"application/x-qt-image", "image/png"}, true},
        {{"application/vnd.portal.files"}, true},
        {{"text/x-moz-url"}, true},
        {{}, false},
    };
    double t = 10;
    for (const auto& [types, begins] : cases) {
        log.clear();
        call(QStringLiteral("DragBegan"), began(types, 100, 100, t += 1));
        call(QStringLiteral("DragMoved"), moved(120, 100, t += 0.1));
        call(QStringLiteral("DragEnded"), {120.0, 100.0});
        EXPECT_EQ(!log.empty(), begins) << types.join(',').toStdString();
    }
}

TEST_F(ShellSensorTest, OtherProgramsOnTheBusAreNotHeardNorTold) {
    QDBusConnection stranger = bus.connect(QStringLiteral("stranger"));
    EXPECT_EQ(call(QStringLiteral("DragBegan"), began({"text/uri-list"}, 1, 1, 1), &stranger),
              QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    EXPECT_EQ(call(QStringLiteral("Attach"), {2u}, &stranger),
              QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(platform->service().isExtensionAttached());

    // The hot key and the menu are the shell's to read, and their changes go to the shell alone.
    auto key = platform->hotKeys().registerHotKey(HotKeyCombination::controlShiftD, [] {});
    ASSERT_NE(key, nullptr);
    for (const QString& name : {QStringLiteral("HotKey"), QStringLiteral("Menu"), QStringLiteral("Paused")}) {
        EXPECT_EQ(call(QStringLiteral("Get"), {QString::fromLatin1(GnomeShellSensorService::kInterface), name},
                       &stranger, QStringLiteral("org.freedesktop.DBus.Properties")),
                  QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"))
            << name.toStdString();
    }
    EXPECT_EQ(call(QStringLiteral("GetAll"), {QString::fromLatin1(GnomeShellSensorService::kInterface)},
                   &stranger, QStringLiteral("org.freedesktop.DBus.Properties")),
              QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    PropertyChanges toShell;
    PropertyChanges toStranger;
    ASSERT_TRUE(listen(toShell));
    ASSERT_TRUE(stranger.connect(kTestBusName, QString::fromLatin1(GnomeShellSensorService::kObjectPath),
                                 QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"), &toStranger,
                                 SLOT(changed(QString, QVariantMap, QStringList))));
    key->unregister();
    ASSERT_TRUE(waitUntil([&] { return toShell.values.size() == 1; }));
    // A round trip of the stranger's after the change: a signal sent to it would have come before the answer.
    stranger.interface()->isServiceRegistered(kTestBusName);
    QCoreApplication::processEvents();
    EXPECT_TRUE(toStranger.values.isEmpty());

    // A shell that goes away leaves the extension detached.
    call(QStringLiteral("Attach"), {2u});
    ASSERT_TRUE(platform->service().isExtensionAttached());
    shell.unregisterService(QString::fromLatin1(GnomeShellSensorService::kShellBusName));
    EXPECT_TRUE(waitUntil([&] { return !platform->service().isExtensionAttached(); }));
}

TEST_F(ShellSensorTest, TheHotKeyIsPublishedForTheShellAndItsPressesRunIt) {
    PropertyChanges changes;
    ASSERT_TRUE(listen(changes));
    EXPECT_EQ(hotKeyProperty(), QString());
    int presses = 0;
    auto key = platform->hotKeys().registerHotKey(HotKeyCombination::controlShiftD, [&] { ++presses; });
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(hotKeyProperty(), QStringLiteral("<Control><Shift>d"));

    // Over a Wayland window the X display does not see the pointer; the shell does.
    baseScreens->setPointerKnown(false);
    EXPECT_EQ(call(QStringLiteral("HotKeyPressed"), {300.0, 200.0}), QString());
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(platform->screens().pointerLocation(), (Point{300, 880}));
    EXPECT_EQ(platform->screens().knownPointerLocation(), (Point{300, 880}));
    // Until the X display sees the pointer move: then only the X display knows, or nobody.
    baseScreens->setPointerLocation({7, 7});
    EXPECT_EQ(platform->screens().knownPointerLocation(), std::nullopt);
    baseScreens->setPointerKnown(true);
    EXPECT_EQ(platform->screens().knownPointerLocation(), (Point{7, 7}));
    // The X display's grab still works where it hears the key (an X11 window has the focus).
    baseGrabber->simulatePress(HotKeyCombination::controlShiftD);
    EXPECT_EQ(presses, 2);

    key->unregister();
    EXPECT_EQ(hotKeyProperty(), QString());
    // The extension follows the property by its change signal.
    EXPECT_TRUE(waitUntil([&] { return changes.values.size() == 2; }));
    EXPECT_EQ(changes.values, (QStringList{QStringLiteral("<Control><Shift>d"), QString()}));
    call(QStringLiteral("HotKeyPressed"), {300.0, 200.0});
    EXPECT_EQ(presses, 2);

    // A key the X display refuses is not bound in the shell either: the user is told it is taken.
    baseGrabber->setRefusing(true);
    EXPECT_EQ(platform->hotKeys().registerHotKey(HotKeyCombination::controlShiftD, [] {}), nullptr);
    EXPECT_EQ(hotKeyProperty(), QString());
}

TEST_F(ShellSensorTest, TheTrayMenuIsPublishedAndItsEntriesAreChosenWithThePointer) {
    PropertyChanges changes;
    ASSERT_TRUE(listen(changes));
    EXPECT_EQ(menuProperty(), QStringList());
    EXPECT_FALSE(property(QStringLiteral("Paused")).toBool());

    GnomeShellSensorService& service = platform->service();
    const ShellMenu menu = {
        {QStringLiteral("show-island"), true, false},
        {QString(), true, false},
        {QStringLiteral("check-for-updates"), false, true},
    };
    service.setMenu(menu, true);
    EXPECT_EQ(menuProperty(), (QStringList{"show-island:1:0", ":1:0", "check-for-updates:0:1"}));
    EXPECT_TRUE(property(QStringLiteral("Paused")).toBool());
    EXPECT_TRUE(waitUntil([&] { return changes.menuChanges == 1 && changes.pausedChanges == 1; }));
    service.setMenu(menu, true); // nothing changed: nothing announced
    service.setMenu(menu, false);
    EXPECT_TRUE(waitUntil([&] { return changes.pausedChanges == 2; }));
    EXPECT_EQ(changes.menuChanges, 1);

    std::vector<std::pair<QString, QPointF>> chosen;
    QObject::connect(&service, &GnomeShellSensorService::menuEntryChosen,
                     [&](const QString& id, QPointF p) { chosen.emplace_back(id, p); });
    EXPECT_EQ(call(QStringLiteral("MenuEntryChosen"), {QStringLiteral("show-island"), 1800.0, 12.0}), "");
    // The pointer the shell saw is where the island goes.
    EXPECT_EQ(platform->screens().pointerLocation(), (Point{1800, 1068}));

    // What the menu doesn't offer (now) is refused: unknown, a separator, a disabled entry.
    for (const QString& id :
         {QStringLiteral("format-disk"), QString(), QStringLiteral("check-for-updates")}) {
        EXPECT_EQ(call(QStringLiteral("MenuEntryChosen"), {id, 1.0, 1.0}),
                  QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"))
            << id.toStdString();
    }
    // Another program cannot choose an entry.
    QDBusConnection stranger = bus.connect(QStringLiteral("stranger"));
    EXPECT_EQ(call(QStringLiteral("MenuEntryChosen"), {QStringLiteral("show-island"), 1.0, 1.0}, &stranger),
              QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    ASSERT_EQ(chosen.size(), 1U);
    EXPECT_EQ(chosen[0], (std::pair{QStringLiteral("show-island"), QPointF(1800, 12)}));
}

// The interface is what app.quillory.Quillory.ShellSensor.xml says, which the extension builds its proxy from:
// every method it describes is served, a call with other arguments is refused, and the properties have the
// types written there.
TEST_F(ShellSensorTest, TheServiceIsTheDescribedInterface) {
    const ShellSensorInterface& described = ShellSensorInterface::described();
    EXPECT_EQ(described.methods().size(), 7);
    for (const QString& method : described.methods()) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            kTestBusName, QString::fromLatin1(GnomeShellSensorService::kObjectPath),
            QString::fromLatin1(GnomeShellSensorService::kInterface), method);
        const QDBusMessage reply = shell.call(message, QDBus::BlockWithGui, 30'000);
        // Called without arguments: refused for its signature, or taken when it has none.
        EXPECT_EQ(reply.errorName(), described.methodSignature(method)->isEmpty()
                                         ? QString()
                                         : QStringLiteral("org.freedesktop.DBus.Error.InvalidSignature"))
            << method.toStdString();
    }
    EXPECT_EQ(call(QStringLiteral("DragMoved"), {1.0, 2.0, 3.0}),
              QStringLiteral("org.freedesktop.DBus.Error.InvalidSignature"));
    EXPECT_EQ(call(QStringLiteral("FormatDisk"), {}), QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));

    const std::vector<std::pair<QString, QMetaType>> properties = {
        {QStringLiteral("HotKey"), QMetaType::fromType<QString>()},
        {QStringLiteral("Menu"), QMetaType::fromType<ShellMenu>()},
        {QStringLiteral("Paused"), QMetaType::fromType<bool>()},
    };
    EXPECT_EQ(described.properties().size(), qsizetype(properties.size()));
    for (const auto& [name, type] : properties) {
        EXPECT_EQ(described.propertyType(name), QString::fromLatin1(QDBusMetaType::typeToSignature(type)))
            << name.toStdString();
        EXPECT_TRUE(property(name).isValid()) << name.toStdString();
    }

    QDBusMessage introspect = QDBusMessage::createMethodCall(
        kTestBusName, QString::fromLatin1(GnomeShellSensorService::kObjectPath),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    const QString xml = shell.call(introspect, QDBus::BlockWithGui, 30'000).arguments().value(0).toString();
    EXPECT_TRUE(xml.contains(described.introspection())) << xml.toStdString();
    EXPECT_TRUE(ShellSensorInterface::parse(QStringLiteral("<node><interface")).methods().isEmpty());
}

TEST_F(ShellSensorTest, AShellDragOverAFullScreenWindowIsSilenced) {
    EXPECT_FALSE(platform->fullScreenDetector().isPresentingFullScreen());
    call(QStringLiteral("DragBegan"), began({"text/uri-list"}, 10, 10, 1, true));
    EXPECT_TRUE(platform->fullScreenDetector().isPresentingFullScreen());
    call(QStringLiteral("DragEnded"), {10.0, 10.0});
    EXPECT_FALSE(platform->fullScreenDetector().isPresentingFullScreen());
}

TEST(ShellHotKeyAccelerator, WritesLettersAndDigitsInTheShellsForm) {
    using M = HotKeyCombination::Modifier;
    const std::vector<std::pair<HotKeyCombination, const char*>> cases = {
        {HotKeyCombination::controlShiftD, "<Control><Shift>d"},
        {{'7', M::alt | M::super}, "<Alt><Super>7"},
        {{0xff0d /* Return */, M::control}, ""},
    };
    for (const auto& [combination, expected] : cases) {
        EXPECT_EQ(GnomeShellHotKeyGrabber::accelerator(combination), QString::fromLatin1(expected))
            << expected;
    }
}

TEST(GnomeWaylandSession, IsToldByTheSessionVariables) {
    const QByteArray type = qgetenv("XDG_SESSION_TYPE");
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    const std::vector<std::tuple<const char*, const char*, bool>> cases = {
        {"wayland", "GNOME", true},
        {"wayland", "ubuntu:GNOME", true},
        {"x11", "GNOME", false},
        {"wayland", "KDE", false},
        {"", "", false},
    };
    for (const auto& [sessionType, currentDesktop, expected] : cases) {
        qputenv("XDG_SESSION_TYPE", sessionType);
        qputenv("XDG_CURRENT_DESKTOP", currentDesktop);
        EXPECT_EQ(isGnomeWaylandSession(), expected) << sessionType << " " << currentDesktop;
    }
    qputenv("XDG_SESSION_TYPE", type);
    qputenv("XDG_CURRENT_DESKTOP", desktop);
}

} // namespace
} // namespace quillory::gnome

#include "GnomeShellTriggersTest.moc"
