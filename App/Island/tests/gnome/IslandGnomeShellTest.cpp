// SPDX-License-Identifier: GPL-3.0-or-later
// The island end to end on GNOME Wayland: a headless GNOME Shell (TestSupport/gnome-wayland) with the
// project's extension, the island harness on its XWayland display, a Qt program on Wayland as the drag
// source, and the pointer and keyboard driven through mutter's remote-desktop interface. Drags of a Wayland
// program show the island at the top centre and by a wiggle, a drop on an action makes a card, and the hot
// key shows it while a Wayland window has the focus. The application itself (not the harness) shows its tray
// menu in the top bar through the extension, and the menu's entries work. Skips where gnome-shell cannot
// start. Every wait is bounded by a generous limit; nothing is timed.
#include "IslandSession.h"

#include "TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

std::unique_ptr<QCoreApplication> quillory::test::makeTestApplication(int& argc, char** argv) {
    return std::make_unique<QCoreApplication>(argc, argv);
}

namespace quillory::island::e2e {
namespace {

const QString kScripts = QStringLiteral(QUILLORY_GNOME_TEST_SESSION);
const QString kExtension = QStringLiteral(QUILLORY_EXTENSION_DIRECTORY);
const QString kWaylandDragSource = QStringLiteral(QUILLORY_TEST_WAYLAND_DRAG_SOURCE);
const QString kApplication = QStringLiteral(QUILLORY_APPLICATION);
const QString kExtensionUUID = QStringLiteral(QUILLORY_EXTENSION_UUID);
constexpr int kScreenWidth = 1920; // the session's virtual monitor

// A headless GNOME Shell with the project's extension, its pointer driver and its test interface.
class GnomeSession {
public:
    GnomeSession() {
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-shell")).isEmpty()) {
            unavailable_ = "gnome-shell is not installed (scripts/deps installs it)";
            return;
        }
        const QString log = workdir() + QStringLiteral("/gnome-shell.log");
        if (!runToEnd(kScripts + QStringLiteral("/start"), {workdir(), kExtension})) {
            QFile file(log);
            const QString tail = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).right(600)
                                                                : QStringLiteral("(no log)");
            unavailable_ = "gnome-shell cannot start here: " + tail.toStdString();
            return;
        }
        started_ = true;
        pointer_ = std::make_unique<PointerDriver>(launcher(), kScripts + QStringLiteral("/pointer"), workdir());
    }
    ~GnomeSession() {
        if (pointer_) {
            move({QStringLiteral("up")}); // let go of a button a failed test may have left pressed
        }
        pointer_.reset();
        if (started_) {
            runToEnd(kScripts + QStringLiteral("/stop"), {workdir()});
        }
    }

    [[nodiscard]] const std::string& unavailableReason() const { return unavailable_; }
    [[nodiscard]] QString workdir() const { return QString::fromStdString(folder_.path().string()); }
    [[nodiscard]] QStringList launcher() const { return {kScripts + QStringLiteral("/run"), workdir()}; }

    // The JSON of a JavaScript expression evaluated in the shell.
    QJsonValue eval(const QString& expression) {
        const auto output = runToEnd(kScripts + QStringLiteral("/eval"), {workdir(), expression}, 30'000);
        if (!output) {
            return {};
        }
        // gdbus prints ('<json>',)
        const qsizetype open = output->indexOf(QLatin1Char('\''));
        const qsizetype close = output->lastIndexOf(QLatin1Char('\''));
        if (open < 0 || close <= open) {
            return {};
        }
        const QByteArray json = output->mid(open + 1, close - open - 1).toUtf8();
        return QJsonDocument::fromJson("[" + json + "]").array().at(0);
    }

    // Sends pointer and keyboard commands and waits until they have all been played.
    bool move(const QStringList& commands) { return pointer_ && pointer_->move(commands); }

private:
    test::TestFolder folder_;
    std::string unavailable_;
    bool started_ = false;
    std::unique_ptr<PointerDriver> pointer_;
};

// A test suite's own GNOME session; every test runs its programs in it, in the environment of `island`.
class GnomeShellTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gnome = new GnomeSession(); }
    static void TearDownTestSuite() {
        delete gnome;
        gnome = nullptr;
    }

    void SetUp() override {
        if (!gnome->unavailableReason().empty()) {
            GTEST_SKIP() << gnome->unavailableReason();
        }
        island.setLauncher(gnome->launcher());
    }

    bool waitForShell(const QString& expression) {
        return island.waitFor([&] { return gnome->eval(expression).toBool(); }, std::chrono::seconds(60));
    }

    static GnomeSession* gnome;
    IslandSession island;
};

GnomeSession* GnomeShellTest::gnome = nullptr;

class IslandGnomeShellTest : public GnomeShellTest {
protected:
    void SetUp() override {
        GnomeShellTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(island.start()) << "the island harness did not start in the GNOME session";
        // The extension finds the application on the bus by itself.
        ASSERT_TRUE(
            waitForShell(QStringLiteral("Main.extensionManager.lookup('%1').stateObj._sensor._owner !== null")
                             .arg(kExtensionUUID)))
            << "the extension never found the application";

        const auto file = island.home().path() / "screenshot.png";
        writePNG(file);
        source = island.startHelper(QStringLiteral("/usr/bin/env"),
                                    {QStringLiteral("QT_QPA_PLATFORM=wayland"),
                                     QStringLiteral("WAYLAND_DRAG_SOURCE_MAXIMIZED=1"), kWaylandDragSource,
                                     QStringLiteral("source"), QString::fromStdString(file.string())});
        ASSERT_NE(source, nullptr) << "the Wayland drag source did not start";
        ASSERT_TRUE(
            waitForShell(QStringLiteral("global.get_window_actors().some(a => a.meta_window.get_title() "
                                        "=== 'wayland-drag-source' && a.meta_window.get_maximized())")))
            << "the Wayland drag source has no window";
        // The pointer starts at a known place: the top-left corner.
        ASSERT_TRUE(gnome->move({QStringLiteral("rel -3000 -3000")}));
        at = {0, 0};
    }

    void TearDown() override {
        if (gnome != nullptr && gnome->unavailableReason().empty()) {
            gnome->move({QStringLiteral("up")});
        }
    }

    // Glides the pointer to `target` as a hand would: motion in steps.
    bool glideTo(QPoint target, int steps = 12, int ms = 200) {
        const QPoint delta = target - at;
        at = target;
        return gnome->move(
            {QStringLiteral("glide %1 %2 %3 %4").arg(delta.x()).arg(delta.y()).arg(steps).arg(ms)});
    }

    // Presses in the Wayland program's window and drags a little: a Wayland-native drag of the file.
    bool beginDrag(QPoint from) {
        return glideTo(from) && gnome->move({QStringLiteral("down")}) &&
               glideTo(from + QPoint(40, 30), 6, 120);
    }

    Program* source = nullptr;
    QPoint at;
};

TEST_F(IslandGnomeShellTest, AWaylandDragToTheTopCentreShowsTheIslandAndADropOnAnActionMakesACard) {
    ASSERT_TRUE(beginDrag({700, 500}));
    ASSERT_TRUE(source->saw(QStringLiteral("drag start")) ||
                island.waitFor([&] { return source->saw(QStringLiteral("drag start")); }));
    // Up against the top edge, where the zone lies.
    ASSERT_TRUE(glideTo({kScreenWidth / 2, 0}, 20, 400));
    ASSERT_TRUE(island.waitFor([&] { return island.report().shown; })) << "no island at the top centre";
    EXPECT_NE(island.report().style, QStringLiteral("floating"));
    EXPECT_LE(std::abs(island.report().frame.center().x() - kScreenWidth / 2), 2) << "not at the top centre";

    ASSERT_TRUE(island.waitFor([&] { return island.hasTarget(QStringLiteral("beautify")); }));
    ASSERT_TRUE(glideTo(island.centreOf(QStringLiteral("beautify")), 10, 300));
    ASSERT_TRUE(gnome->move({QStringLiteral("sleep 300"), QStringLiteral("up")}));
    ASSERT_TRUE(island.waitFor([&] { return !island.report().cards.empty(); })) << "no card";
    ASSERT_TRUE(island.waitFor(
        [&] { return island.report().cards.begin()->second.phase != QLatin1String("running"); },
        IslandSession::kWorkLimit));
    const auto& card = island.report().cards.begin()->second;
    EXPECT_EQ(card.phase, QStringLiteral("done"));
    ASSERT_EQ(card.outputs.size(), 1);
    EXPECT_TRUE(std::filesystem::exists(card.outputs[0].toStdString()));
}

TEST_F(IslandGnomeShellTest, AWiggleOfAWaylandDragShowsTheIslandBesideThePointer) {
    ASSERT_TRUE(beginDrag({700, 600}));
    ASSERT_TRUE(glideTo({900, 600}));
    // Swings of 120 pixels back and forth, each a fifth of a second, until the island comes (a few at most).
    for (int swing = 0; swing < 12 && !island.report().shown; ++swing) {
        glideTo(at + QPoint(swing % 2 == 0 ? 120 : -120, 0), 6, 150);
        island.pause(10);
    }
    ASSERT_TRUE(island.waitFor([&] { return island.report().shown; })) << "no island after the wiggle";
    EXPECT_EQ(island.report().style, QStringLiteral("floating"));
    const QRect frame = island.report().frame;
    EXPECT_LE(std::abs(frame.left() - at.x()), 200) << "not beside the pointer";
    EXPECT_LE(std::abs(frame.center().y() - at.y()), 40) << "not at the pointer's height";
}

TEST_F(IslandGnomeShellTest, TheHotKeyShowsTheIslandWhileAWaylandWindowHasTheFocus) {
    // A click in the Wayland program gives it the focus.
    ASSERT_TRUE(glideTo({800, 500}));
    ASSERT_TRUE(gnome->move({QStringLiteral("down"), QStringLiteral("up")}));
    ASSERT_TRUE(
        waitForShell(QStringLiteral("global.display.focus_window !== null && "
                                    "global.display.focus_window.get_title() === 'wayland-drag-source' && "
                                    "global.display.focus_window.get_client_type() === 0")))
        << "the Wayland window did not take the focus";
    ASSERT_FALSE(island.report().shown);
    // Ctrl+Shift+D (evdev key codes).
    ASSERT_TRUE(gnome->move({QStringLiteral("key 29 42 32")}));
    ASSERT_TRUE(island.waitFor([&] { return island.report().shown; }))
        << "the hot key did not show the island";
    // By the pointer, which the X display could not see over the Wayland window.
    EXPECT_TRUE(island.report().frame.adjusted(-250, -250, 250, 250).contains(at)) << "not by the pointer";
}

// The tray menu in the top bar, with the whole application: a stock GNOME session has no tray host.
class TopBarMenuGnomeShellTest : public GnomeShellTest {
protected:
    void SetUp() override {
        GnomeShellTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        // Helpers say "ready"; the application doesn't, so a shell says it for it.
        application = island.startHelper(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("echo ready; exec \"$0\""), kApplication});
        ASSERT_NE(application, nullptr) << "the application did not start";
    }

    // The indicator's entries, "--" for a separator, or "none" without the indicator.
    QString entries() {
        return gnome
            ->eval(QStringLiteral("Main.panel.statusArea.quillory ? Main.panel.statusArea.quillory.menu"
                                  "._getMenuItems().map(i => i.label && i.label.text || '--').join('|') "
                                  ": 'none'"))
            .toString();
    }
    bool choose(const QString& title) {
        return gnome
            ->eval(QStringLiteral("(() => { const item = Main.panel.statusArea.quillory.menu._getMenuItems()"
                                  ".find(i => i.label && i.label.text === '%1'); item.activate(null); "
                                  "return true; })()")
                       .arg(title))
            .toBool();
    }

    Program* application = nullptr;
};

TEST_F(TopBarMenuGnomeShellTest, TheTrayMenuIsInTheTopBarAndItsEntriesWork) {
    const QString running = QStringLiteral(
        "Show Island|Pause Drag Triggers for 1 Hour|--|Try the Demo…|Settings…|--|Quit Quillory");
    ASSERT_TRUE(island.waitFor([&] { return entries() == running; }, std::chrono::seconds(60)))
        << "no indicator with the tray menu: " << entries().toStdString();

    // Pausing changes the entry and gives the icon its paused look.
    ASSERT_TRUE(choose(QStringLiteral("Pause Drag Triggers for 1 Hour")));
    ASSERT_TRUE(island.waitFor([&] { return entries().contains(QStringLiteral("Resume Drag Triggers")); }));
    EXPECT_TRUE(gnome
                    ->eval(QStringLiteral("Main.panel.statusArea.quillory.get_first_child().gicon.to_string()"
                                          ".endsWith('/icons/tray-paused-symbolic.svg')"))
                    .toBool());

    // "Show Island" puts the island by the pointer, which only the shell sees.
    ASSERT_TRUE(gnome->move({QStringLiteral("rel -3000 -3000"), QStringLiteral("rel 1500 400")}));
    ASSERT_TRUE(choose(QStringLiteral("Show Island")));
    const QString islandFrames = QStringLiteral(
        "global.get_window_actors().map(a => a.meta_window).filter(w => w.get_title() === 'Quillory')"
        ".map(w => w.get_frame_rect()).map(r => [r.x, r.y, r.width, r.height])");
    ASSERT_TRUE(waitForShell(islandFrames + QStringLiteral(".length === 1"))) << "no island";
    const QJsonArray frame = gnome->eval(islandFrames).toArray().at(0).toArray();
    const QRect rect(frame.at(0).toInt(), frame.at(1).toInt(), frame.at(2).toInt(), frame.at(3).toInt());
    EXPECT_TRUE(rect.adjusted(-250, -250, 250, 250).contains(QPoint(1500, 400)))
        << "not by the pointer: " << rect.x() << "," << rect.y();

    // A tray host on the bus shows the application's own tray icon: the indicator steps aside.
    Program* host = island.startHelper(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "from gi.repository import Gio, GLib\n"
             "loop = GLib.MainLoop()\n"
             "Gio.bus_own_name(Gio.BusType.SESSION, 'org.kde.StatusNotifierWatcher', 0, None, None, None)\n"
             "GLib.io_add_watch(0, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, lambda *a: loop.quit())\n"
             "print('ready', flush=True)\n"
             "loop.run()\n")});
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(island.waitFor([&] { return entries() == QLatin1String("none"); })) << "two icons";
    host->tell(QStringLiteral("done"));
    ASSERT_TRUE(island.waitFor([&] { return entries() != QLatin1String("none"); }));

    // Quit ends the application, and the indicator goes with it.
    ASSERT_TRUE(choose(QStringLiteral("Quit Quillory")));
    EXPECT_TRUE(island.waitFor([&] {
        application->poll(20);
        return !application->isRunning();
    }));
    EXPECT_TRUE(island.waitFor([&] { return entries() == QLatin1String("none"); }));
}

} // namespace
} // namespace quillory::island::e2e
