// SPDX-License-Identifier: GPL-3.0-or-later
// The island end to end on KDE Plasma's compositor on Wayland: a headless KWin (TestSupport/kde-wayland) with its
// KGlobalAccel, the island harness on its XWayland display, a Qt program on Wayland holding the focus, and the
// keyboard driven through KWin's fake input. The hot key shows the island whatever window has the focus, at the
// top centre while the pointer is over a Wayland window (where the X display cannot see it). Skips where kwin
// cannot start. Every wait is bounded by a generous limit; nothing is timed.
#include "HeadlessDesktop.h"
#include "IslandSession.h"

#include "TestMain.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

std::unique_ptr<QCoreApplication> quillory::test::makeTestApplication(int& argc, char** argv) {
    return std::make_unique<QCoreApplication>(argc, argv);
}

namespace quillory::island::e2e {
namespace {

const QString kScripts = QStringLiteral(QUILLORY_KDE_TEST_SESSION);
const QString kWaylandWindow = QStringLiteral(QUILLORY_TEST_WAYLAND_DRAG_SOURCE);
constexpr int kScreenWidth = 1920; // the session's virtual output
// KWin renders in software and shares the machine with a whole parallel test run: every wait for something the
// session does is for the condition, with a bound far beyond what it takes on a busy machine.
constexpr std::chrono::seconds kSessionLimit{120};

// A headless KWin with its pointer and keyboard driver.
class KdeSession : public HeadlessSession {
public:
    KdeSession()
        : HeadlessSession(kScripts,
                          {QStringLiteral("kwin_wayland"), QStringLiteral("Xwayland"), QStringLiteral("dbus-daemon"),
                           QStringLiteral("nsenter"), QStringLiteral("unshare")},
                          {}, QStringLiteral("kwin.log")) {}

    // The JSON of a JavaScript expression evaluated in a KWin script.
    QJsonValue eval(const QString& expression) {
        const auto output = evalOutput(expression);
        if (!output) {
            return {};
        }
        return QJsonDocument::fromJson("[" + output->trimmed().toUtf8() + "]").array().at(0);
    }
};

class IslandKdeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kde = new KdeSession(); }
    static void TearDownTestSuite() {
        delete kde;
        kde = nullptr;
    }

    void SetUp() override {
        if (!kde->unavailableReason().empty()) {
            GTEST_SKIP() << kde->unavailableReason();
        }
        island.setLauncher(kde->launcher());
        ASSERT_TRUE(island.start()) << "the island harness did not start in the KWin session";
    }

    bool waitFor(const std::function<bool()>& done) { return island.waitFor(done, kSessionLimit); }
    bool waitForKWin(const QString& expression) {
        return waitFor([&] { return kde->eval(expression).toBool(); });
    }

    static KdeSession* kde;
    IslandSession island;
};

KdeSession* IslandKdeTest::kde = nullptr;

TEST_F(IslandKdeTest, TheHotKeyShowsTheIslandWhileAWaylandWindowHasTheFocus) {
    Program* window = island.startHelper(QStringLiteral("/usr/bin/env"),
                                         {QStringLiteral("QT_QPA_PLATFORM=wayland"),
                                          QStringLiteral("WAYLAND_DRAG_SOURCE_MAXIMIZED=1"), kWaylandWindow,
                                          QStringLiteral("target")});
    ASSERT_NE(window, nullptr) << "the Wayland program did not start";
    ASSERT_TRUE(window->saw(QStringLiteral("ready platform=wayland")));
    // A press in it raises it and gives it the focus (a Wayland window has no X window id).
    ASSERT_TRUE(kde->move({QStringLiteral("abs 800 500"), QStringLiteral("down"), QStringLiteral("up")}));
    ASSERT_TRUE(waitForKWin(QStringLiteral("workspace.activeClient !== null && workspace.activeClient.caption === "
                                           "'wayland-drag-target' && !workspace.activeClient.windowId")))
        << "the Wayland window did not take the focus";
    ASSERT_FALSE(island.report().shown);

    // Ctrl+Shift+D (evdev key codes).
    ASSERT_TRUE(kde->move({QStringLiteral("key 29 42 32")}));
    ASSERT_TRUE(waitFor([&] { return island.report().shown; })) << "the hot key did not show the island";
    // The X display cannot see the pointer over the Wayland window: the island comes at the top centre.
    EXPECT_NE(island.report().style, QStringLiteral("floating"));
    EXPECT_LE(std::abs(island.report().frame.center().x() - kScreenWidth / 2), 2) << "not at the top centre";
    // The Wayland program keeps the focus, and the key again puts the island away.
    ASSERT_TRUE(kde->move({QStringLiteral("key 29 42 32")}));
    EXPECT_TRUE(waitFor([&] { return !island.report().shown; })) << "the hot key did not put the island away";
}

} // namespace
} // namespace quillory::island::e2e
