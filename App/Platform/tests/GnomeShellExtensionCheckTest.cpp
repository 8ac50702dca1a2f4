// SPDX-License-Identifier: GPL-3.0-or-later
// When the user is told about the GNOME Shell extension: a table of sessions and of what the shell says, and
// the watch asking a stand-in shell on a bus of the test's own as the extension is turned off and on.
#include "GnomeShellExtensionCheck.h"
#include "GnomeShellExtensionID.h"
#include "PlatformTestSupport.h"
#include "PrivateBus.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

namespace quillory {
namespace {

using Notice = GnomeShellExtensionNotice;

QVariantMap state(double value) {
    return {{QStringLiteral("uuid"), QStringLiteral("quillory@quillory.app")},
            {QStringLiteral("state"), value}};
}

TEST(GnomeShellExtensionCheck, ToldOnlyOnGnomeWaylandWhenTheExtensionIsMissingOrOff) {
    struct Case {
        const char* what;
        GnomeSessionFacts facts;
        Notice notice;
    };
    // The baseline is a GNOME Wayland session with the application on XWayland ("xcb") and the
    // extension running, which needs no notice. The values are positional, so they must keep the
    // order of the fields in GnomeSessionFacts.
    const GnomeSessionFacts gnome{"wayland", "GNOME", true, "xcb", state(1), true};
    // Changes a copy, so one row's edits never reach the next and a row lists only what differs
    // from the baseline.
    const auto with = [&](auto change) {
        GnomeSessionFacts facts = gnome;
        change(facts);
        return facts;
    };
    const Case cases[] = {
        {"running", gnome, Notice::none},
        {"turned off", with([](auto& f) { f.extensionInfo = state(2); }), Notice::turnOn},
        {"installed, never turned on", with([](auto& f) { f.extensionInfo = state(6); }), Notice::turnOn},
        {"unknown to the shell", with([](auto& f) { f.extensionInfo = QVariantMap{}; }), Notice::install},
        {"uninstalled", with([](auto& f) { f.extensionInfo = state(99); }), Notice::install},
        {"all user extensions off", with([](auto& f) {
             // State 6 alone gives turnOn, as in the row above; with the switch for all user
             // extensions off, that switch has to be named instead.
             f.extensionInfo = state(6);
             f.userExtensionsEnabled = false;
         }),
         Notice::turnOnExtensions},
        {"a shell version it does not support", with([](auto& f) { f.extensionInfo = state(4); }),
         Notice::none},
        {"failed in the shell", with([](auto& f) { f.extensionInfo = state(3); }), Notice::none},
        {"no state in the answer", with([](auto& f) {
             // A map that has entries but no state is not the same as an empty map: the empty one
             // means the shell does not know the extension and gives install.
             f.extensionInfo = QVariantMap{{QStringLiteral("uuid"), QStringLiteral("x")}};
         }),
         Notice::none},
        {"the shell did not answer", with([](auto& f) { f.extensionInfo.reset(); }), Notice::none},
        {"desktop list naming GNOME among others", with([](auto& f) {
             // The baseline's session type "wayland" stays, so this row also shows that it is
             // enough without a Wayland display.
             f.currentDesktop = "ubuntu:GNOME";
             f.waylandDisplay = false;
             f.extensionInfo = state(2);
         }),
         Notice::turnOn},
        {"no session type, but a Wayland display beside XWayland", with([](auto& f) {
             // With the type and the desktop list both empty, what is left to go by is the Wayland
             // display, the "xcb" platform and the shell's answer.
             f.sessionType.clear();
             f.currentDesktop.clear();
             f.extensionInfo = state(2);
         }),
         Notice::turnOn},
        {"GNOME on X11", with([](auto& f) {
             // State 2 would give turnOn on Wayland, so the expected none can only come from the
             // session.
             f.sessionType = "x11";
             f.waylandDisplay = false;
             f.extensionInfo = state(2);
         }),
         Notice::none},
        {"another Wayland desktop, run on Wayland itself", with([](auto& f) {
             // On GNOME an empty map would give install; here the desktop's name must hold that
             // back.
             f.currentDesktop = "KDE";
             f.qtPlatform = "wayland";
             f.extensionInfo = QVariantMap{};
         }),
         Notice::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gnomeShellExtensionNotice(c.facts), c.notice) << c.what;
    }
}

// Stands in for GNOME Shell's extension service.
class FakeShellExtensions final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.Extensions")
    Q_PROPERTY(bool UserExtensionsEnabled MEMBER userExtensionsEnabled)
public:
    QVariantMap info;
    bool userExtensionsEnabled = true;
    // Counts the calls that reach the shell, so the test can show that none was made.
    int asked = 0;

    // Changes the extension's state and says so, as the shell does.
    void setState(double value) {
        // Stored before the signal goes out, so a watch that asks again on hearing it gets the new
        // state.
        info = state(value);
        Q_EMIT ExtensionStateChanged(QString::fromLatin1(kGnomeShellExtensionUUID), info);
    }

public Q_SLOTS:
    QVariantMap GetExtensionInfo(const QString& uuid) {
        ++asked;
        return uuid == QLatin1String(kGnomeShellExtensionUUID) ? info : QVariantMap{};
    }

Q_SIGNALS:
    void ExtensionStateChanged(const QString& uuid, const QVariantMap& state);
};

TEST(GnomeShellExtensionWatch, AsksTheShellAndFollowsTheExtensionsState) {
    (void)test::application(); // before the bus: its daemon is a QProcess
    test::PrivateBus bus;
    if (!bus.running()) {
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    }
    QDBusConnection shellBus = bus.connect(QStringLiteral("shell"));
    FakeShellExtensions shell;
    shell.info = state(6);
    // The name and the object must be on the bus before the watch is made, or its first question
    // finds nobody to answer.
    ASSERT_TRUE(shellBus.registerService(QStringLiteral("org.gnome.Shell")));
    ASSERT_TRUE(shellBus.registerObject(QStringLiteral("/org/gnome/Shell"), &shell,
                                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                            QDBusConnection::ExportAllProperties));

    GnomeShellExtensionWatch watch(bus.connect(QStringLiteral("application")),
                                   GnomeSessionFacts{"wayland", "GNOME", true, "xcb", {}, true});
    int changes = 0;
    // Connected after construction, so a change announced inside the constructor would be missed
    // and the count would never reach 1.
    QObject::connect(&watch, &GnomeShellExtensionWatch::noticeChanged, [&] { ++changes; });
    ASSERT_TRUE(test::waitUntil([&] { return changes == 1; }));
    EXPECT_EQ(watch.notice(), Notice::turnOn) << "installed, never turned on";

    shell.setState(1);
    ASSERT_TRUE(test::waitUntil([&] { return changes == 2; }));
    EXPECT_EQ(watch.notice(), Notice::none);

    // Setting the member sends nothing over the bus. It has to come before setState, whose signal
    // is what prompts the watch: state 2 with the switch still on would give turnOn.
    shell.userExtensionsEnabled = false;
    shell.setState(2);
    ASSERT_TRUE(test::waitUntil([&] { return changes == 3; }));
    EXPECT_EQ(watch.notice(), Notice::turnOnExtensions);

    // Another extension's change is not asked about.
    const int asked = shell.asked;
    Q_EMIT shell.ExtensionStateChanged(QStringLiteral("other@example.org"), state(2));
    // The condition is never true, so this runs the full 200 ms and gives a wrongly sent question
    // time to arrive and be counted.
    test::waitUntil([] { return false; }, nullptr, std::chrono::milliseconds(200));
    EXPECT_EQ(shell.asked, asked);

    // On X11 the shell is not asked at all.
    GnomeShellExtensionWatch x11(bus.connect(QStringLiteral("x11")),
                                 GnomeSessionFacts{"x11", "GNOME", false, "xcb", {}, true});
    test::waitUntil([] { return false; }, nullptr, std::chrono::milliseconds(200));
    EXPECT_EQ(shell.asked, asked);
    // A watch that has heard nothing may say none as well, so it is the unchanged count above that
    // shows the shell was left alone.
    EXPECT_EQ(x11.notice(), Notice::none);
}

} // namespace
} // namespace quillory

#include "GnomeShellExtensionCheckTest.moc"
