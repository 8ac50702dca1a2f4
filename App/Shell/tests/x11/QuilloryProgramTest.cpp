// SPDX-License-Identifier: GPL-3.0-or-later
// The real `quillory` program as a user meets it on a fresh account: started in an empty home folder under X,
// it shows the onboarding; Return finishes it; its tray icon registers with the panel (played here by a
// minimal StatusNotifierWatcher on a private session bus); "Quit Quillory" from the icon's menu ends it with
// status 0, and so does SIGTERM the next time. Every wait is bounded by a generous limit.
#include "TestFolder.h"
#include "TestMain.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <memory>

std::unique_ptr<QCoreApplication> quillory::test::makeTestApplication(int& argc, char** argv) {
    return std::make_unique<QCoreApplication>(argc, argv);
}

namespace {

constexpr int kBoundMs = 60000;

bool waitFor(const std::function<bool()>& done, int boundMs = kBoundMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > boundMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// The panel's side of the tray protocol: items register here.
class Watcher final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    [[nodiscard]] bool hostRegistered() const { return true; }
    [[nodiscard]] int protocolVersion() const { return 0; }
    [[nodiscard]] QStringList items() const { return items_; }

public slots:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        // An item names its bus name or an object path on the caller's connection.
        items_ << (service.startsWith(QLatin1Char('/')) ? message.service() + service : service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

private:
    QStringList items_;
};

// A dbus-daemon of the test's own.
class SessionBus {
public:
    SessionBus() {
        process_.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!process_.waitForStarted(10000)) {
            return;
        }
        waitFor([this] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; }, 10000);
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~SessionBus() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    [[nodiscard]] const QString& address() const { return address_; }

private:
    QProcess process_;
    QString address_;
};

struct MenuItem {
    int id = 0;
    QString label;
};

// The dbusmenu layout's items, depth-first.
void collectItems(const QDBusArgument& argument, std::vector<MenuItem>& items) {
    int id = 0;
    QVariantMap properties;
    argument.beginStructure();
    argument >> id >> properties;
    items.push_back({id, properties.value(QStringLiteral("label")).toString()});
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        collectItems(child.variant().value<QDBusArgument>(), items);
    }
    argument.endArray();
    argument.endStructure();
}

// xdotool with `arguments` in `environment`; its output.
QString xdotool(const QProcessEnvironment& environment, const QStringList& arguments) {
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The program started on a fresh account (an empty home folder) on a session bus of the test's own.
class QuilloryProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "needs an X display (scripts/test starts a private Xvfb)";
        }
        for (const char* tool : {"dbus-daemon", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
        bus_ = std::make_unique<SessionBus>();
        ASSERT_FALSE(bus_->address().isEmpty()) << "the private session bus did not start";
        std::filesystem::create_directories(home.path() / "run");
        std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), root());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root() + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), root() + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root() + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root() + QStringLiteral("/run"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_->address());
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("QUILLORY_PLATFORM"));
    }

    [[nodiscard]] QString root() const { return QString::fromStdString(home.path().string()); }
    [[nodiscard]] const QString& busAddress() const { return bus_->address(); }

    void start(QProcess& program) {
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(QUILLORY_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(kBoundMs));
    }

    [[nodiscard]] QString onboardingWindow() const {
        return xdotool(environment, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--name"), QStringLiteral("^Welcome to Quillory$")})
            .section(QLatin1Char('\n'), 0, 0);
    }

    // Waits for the lesson's window of `program`; empty when it never came.
    QString waitForLesson(const QProcess& program) {
        QString window;
        waitFor([&] {
            window = onboardingWindow();
            return !window.isEmpty() || program.state() == QProcess::NotRunning;
        });
        return window;
    }

    // Presses `key` in the lesson's `window` until the window is gone; false when it stayed.
    bool pressUntilTheLessonCloses(const QString& window, const QString& key) {
        // A key that arrives before the window has taken the focus is lost: press again, a second apart.
        QElapsedTimer sincePress;
        return waitFor([&] {
            if (!sincePress.isValid() || sincePress.elapsed() > 1000) {
                xdotool(environment, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
                xdotool(environment, {QStringLiteral("key"), key});
                sincePress.start();
            }
            return onboardingWindow().isEmpty();
        });
    }

    [[nodiscard]] bool storesCompletedLesson() const {
        QFile file(root() + QStringLiteral("/.config/quillory/preferences.v1.json"));
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("\"hasCompletedOnboarding\":true");
    }

    quillory::test::TestFolder home;
    QProcessEnvironment environment;

private:
    std::unique_ptr<SessionBus> bus_;
};

TEST_F(QuilloryProgram, OnboardingTrayIconAndQuitting) {
    QDBusConnection connection = QDBusConnection::connectToBus(busAddress(), QStringLiteral("quillory-test"));
    ASSERT_TRUE(connection.isConnected());
    Watcher watcher;
    ASSERT_TRUE(
        connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

    QProcess program;
    start(program);

    // The onboarding opens on first run.
    const QString window = waitForLesson(program);
    ASSERT_FALSE(window.isEmpty()) << "no onboarding window; the program's status " << program.exitCode();

    // The tray icon registered with the panel.
    ASSERT_TRUE(waitFor([&] { return !watcher.items().isEmpty(); })) << "no tray icon registered";

    // Return finishes the onboarding: its window goes and the preference is stored.
    ASSERT_TRUE(pressUntilTheLessonCloses(window, QStringLiteral("Return"))) << "the onboarding stayed open";
    ASSERT_TRUE(waitFor([&] { return storesCompletedLesson(); })) << "onboarding not stored as completed";

    // The icon's menu, as the panel reads it, and its "Quit Quillory".
    const QString item = watcher.items().first();
    const int slash = item.indexOf(QLatin1Char('/'));
    const QString service = slash < 0 ? item : item.left(slash);
    QDBusMessage menuPath =
        connection.call(QDBusMessage::createMethodCall(
                            service, slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash),
                            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"))
                        << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu"));
    ASSERT_EQ(menuPath.type(), QDBusMessage::ReplyMessage) << menuPath.errorMessage().toStdString();
    const QString menu =
        menuPath.arguments().at(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    connection.call(QDBusMessage::createMethodCall(service, menu, QStringLiteral("com.canonical.dbusmenu"),
                                                   QStringLiteral("AboutToShow"))
                    << 0);
    QDBusMessage layout = connection.call(
        QDBusMessage::createMethodCall(service, menu, QStringLiteral("com.canonical.dbusmenu"),
                                       QStringLiteral("GetLayout"))
        << 0 << -1 << QStringList());
    ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
    std::vector<MenuItem> items;
    collectItems(layout.arguments().at(1).value<QDBusArgument>(), items);
    QStringList labels;
    int quitID = -1;
    for (const MenuItem& entry : items) {
        labels << entry.label;
        if (QString(entry.label).remove(QLatin1Char('&')) == QStringLiteral("Quit Quillory")) {
            quitID = entry.id;
        }
    }
    ASSERT_GE(quitID, 0) << labels.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(
        labels.join(QLatin1Char('|')).remove(QLatin1Char('&')).contains(QStringLiteral("Show Island")));
    EXPECT_FALSE(labels.join(QLatin1Char('|')).contains(QStringLiteral("Check for Updates")));

    connection.call(QDBusMessage::createMethodCall(service, menu, QStringLiteral("com.canonical.dbusmenu"),
                                                   QStringLiteral("Event"))
                    << quitID << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0)))
                    << static_cast<uint>(QDateTime::currentSecsSinceEpoch()));
    ASSERT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning; })) << "did not quit";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    // A session that logs out sends SIGTERM: the program quits as from the menu, not killed by the signal.
    QProcess again;
    start(again);
    ASSERT_TRUE(waitFor([&] { return watcher.items().size() == 2; })) << "no tray icon the second time";
    ASSERT_EQ(::kill(static_cast<pid_t>(again.processId()), SIGTERM), 0);
    ASSERT_TRUE(waitFor([&] { return again.state() == QProcess::NotRunning; })) << "SIGTERM did not quit it";
    EXPECT_EQ(again.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(again.exitCode(), 0);
}

// Escape ends the lesson as its button does: it is not shown again at the next start.
TEST_F(QuilloryProgram, EscapeFinishesTheLesson) {
    QProcess program;
    start(program);
    const QString window = waitForLesson(program);
    ASSERT_FALSE(window.isEmpty()) << "no onboarding window";
    ASSERT_TRUE(pressUntilTheLessonCloses(window, QStringLiteral("Escape"))) << "Escape left the lesson open";
    EXPECT_TRUE(waitFor([&] { return storesCompletedLesson(); }))
        << "the lesson ended by Escape was not stored";
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    EXPECT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning; }));
}

} // namespace

#include "QuilloryProgramTest.moc"
