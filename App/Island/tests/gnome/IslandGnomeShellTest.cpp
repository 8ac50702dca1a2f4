// SPDX-License-Identifier: GPL-3.0-or-later
// The island end to end on GNOME Wayland: a headless GNOME Shell (TestSupport/gnome-wayland) with the
// project's extension, the island harness on its XWayland display, a Qt program on Wayland as the drag
// source, and the pointer and keyboard driven through mutter's remote-desktop interface. Drags of a Wayland
// program show the island at the top centre and by a wiggle, a drop on an action makes a card, and the hot
// key shows it while a Wayland window has the focus. The application itself (not the harness) shows its tray
// menu in the top bar through the extension, and the menu's entries work. A program that takes the
// application's name is told nothing and shows nothing. Skips where gnome-shell cannot start. Every wait is
// bounded by a generous limit; nothing is timed.
#include "HeadlessDesktop.h"
#include "IslandSession.h"

#include "TestFolder.h"
#include "TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>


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
const QString kIslandHarness = QStringLiteral(QUILLORY_ISLAND_HARNESS);
// The extension's sensor, in the shell's JavaScript.
const QString kSensor = QStringLiteral("Main.extensionManager.lookup('%1').stateObj._sensor").arg(kExtensionUUID);
constexpr int kScreenWidth = 1920; // the session's virtual monitor

// The project's extension as built, or a copy of it that trusts another program (its `application.json`
// names that program). A base of GnomeSession, so that the copy exists before the session starts with it.
class ExtensionCopy {
public:
    explicit ExtensionCopy(const QString& trustedProgram) {
        if (trustedProgram.isEmpty()) {
            path_ = kExtension;
            return;
        }
        const QString copy = QString::fromStdString(folder_.path().string()) + QStringLiteral("/extension");
        QFile application(copy + QStringLiteral("/application.json"));
        if (runToEnd(QStringLiteral("/bin/cp"), {QStringLiteral("-r"), kExtension, copy}) &&
            application.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
            application.write(QJsonDocument(QJsonObject{{QStringLiteral("program"), trustedProgram}}).toJson()) >= 0) {
            path_ = copy; // otherwise the session cannot start, and says so
        }
    }
    [[nodiscard]] const QString& extensionPath() const { return path_; }

private:
    test::TestFolder folder_;
    QString path_;
};

// A headless GNOME Shell with the project's extension and its test interface.
class GnomeSession : private ExtensionCopy, public HeadlessSession {
public:
    // The extension talks to the program built beside it, or to `trustedProgram` (a copy of it says so).
    explicit GnomeSession(const QString& trustedProgram = QString())
        : ExtensionCopy(trustedProgram),
          HeadlessSession(kScripts, {QStringLiteral("gnome-shell")}, {extensionPath()},
                          QStringLiteral("gnome-shell.log")) {}

    // The JSON of a JavaScript expression evaluated in the shell.
    QJsonValue eval(const QString& expression) {
        const auto output = evalOutput(expression);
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

    // The shell renders in software and shares the machine with a whole parallel test run: every wait for
    // something the session does is for the condition, with a bound far beyond what it takes on a busy machine.
    static constexpr std::chrono::seconds kShellLimit{120};

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = kShellLimit) {
        return island.waitFor(done, limit);
    }
    bool waitForShell(const QString& expression) {
        return waitFor([&] { return gnome->eval(expression).toBool(); });
    }

    static GnomeSession* gnome;
    IslandSession island;
};

GnomeSession* GnomeShellTest::gnome = nullptr;

// The island harness stands in for the application: the extension's copy trusts it.
class IslandGnomeShellTest : public GnomeShellTest {
protected:
    static void SetUpTestSuite() { gnome = new GnomeSession(kIslandHarness); }

    void SetUp() override {
        GnomeShellTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(island.start()) << "the island harness did not start in the GNOME session";
        // The extension finds the application on the bus by itself.
        ASSERT_TRUE(waitForShell(kSensor + QStringLiteral("._proxy !== null")))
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

    // Presses in the Wayland program's window and drags a little: a Wayland-native drag of the file, once the
    // program says its drag has begun. A press the starved shell gave no window (seen once in a parallel run,
    // right after the window came) is let go and made again: what is under test comes after the drag's start.
    bool beginDrag(QPoint from) {
        const qsizetype started = source->lines().count(QStringLiteral("drag start"));
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!glideTo(from) || !gnome->move({QStringLiteral("down")}) || !glideTo(from + QPoint(40, 30), 6, 120)) {
                return false;
            }
            if (island.waitFor([&] { return source->lines().count(QStringLiteral("drag start")) > started; },
                               std::chrono::seconds(30))) {
                return true;
            }
            gnome->move({QStringLiteral("up")});
        }
        return false;
    }

    Program* source = nullptr;
    QPoint at;
};

TEST_F(IslandGnomeShellTest, AWaylandDragToTheTopCentreShowsTheIslandAndADropOnAnActionMakesACard) {
    ASSERT_TRUE(beginDrag({700, 500})) << "the Wayland program began no drag";
    // Up against the top edge, where the zone lies.
    ASSERT_TRUE(glideTo({kScreenWidth / 2, 0}, 20, 400));
    ASSERT_TRUE(waitFor([&] { return island.report().shown; })) << "no island at the top centre";
    EXPECT_NE(island.report().style, QStringLiteral("floating"));
    EXPECT_LE(std::abs(island.report().frame.center().x() - kScreenWidth / 2), 2) << "not at the top centre";

    ASSERT_TRUE(waitFor([&] { return island.hasTarget(QStringLiteral("beautify")); }));
    ASSERT_TRUE(glideTo(island.centreOf(QStringLiteral("beautify")), 10, 300));
    ASSERT_TRUE(gnome->move({QStringLiteral("sleep 300"), QStringLiteral("up")}));
    ASSERT_TRUE(waitFor([&] { return !island.report().cards.empty(); })) << "no card";
    ASSERT_TRUE(waitFor(
        [&] { return island.report().cards.begin()->second.phase != QLatin1String("running"); },
        IslandSession::kWorkLimit));
    const auto& card = island.report().cards.begin()->second;
    EXPECT_EQ(card.phase, QStringLiteral("done"));
    ASSERT_EQ(card.outputs.size(), 1);
    EXPECT_TRUE(std::filesystem::exists(card.outputs[0].toStdString()));
}

TEST_F(IslandGnomeShellTest, AWiggleOfAWaylandDragShowsTheIslandBesideThePointer) {
    ASSERT_TRUE(beginDrag({700, 600})) << "the Wayland program began no drag";
    ASSERT_TRUE(glideTo({900, 600}));
    // Swings of 120 pixels back and forth, each a fifth of a second, until the island comes (a few at most).
    for (int swing = 0; swing < 12 && !island.report().shown; ++swing) {
        glideTo(at + QPoint(swing % 2 == 0 ? 120 : -120, 0), 6, 150);
        island.pause(10);
    }
    ASSERT_TRUE(waitFor([&] { return island.report().shown; })) << "no island after the wiggle";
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
    ASSERT_TRUE(waitFor([&] { return island.report().shown; }))
        << "the hot key did not show the island";
    // By the pointer, which the X display could not see over the Wayland window.
    EXPECT_TRUE(island.report().frame.adjusted(-250, -250, 250, 250).contains(at)) << "not by the pointer";
}

TEST_F(IslandGnomeShellTest, TheFoldedTabHangsBelowTheTopBarAndLeavesTheClockItsClicks) {
    const auto picture = island.home().path() / "shelf.png";
    writePNG(picture);
    ASSERT_TRUE(glideTo({600, 600}));
    island.command(QStringLiteral("drop shelf ") + QString::fromStdString(picture.string()));
    ASSERT_TRUE(island.waitFor([&] { return island.report().shown; }));
    island.command(QStringLiteral("fold"));
    const int topBar = gnome->eval(QStringLiteral("Main.panel.height")).toInt();
    ASSERT_GT(topBar, 0);
    ASSERT_TRUE(island.waitFor([&] {
        return island.report().collapsed && island.report().frame.width() == 220 &&
               island.report().frame.top() == topBar;
    })) << "the folded tab is at " << island.report().frame.top() << ", the top bar ends at " << topBar;

    // A click on the clock opens the calendar, not the island.
    const QJsonArray clock = gnome
                                 ->eval(QStringLiteral("(() => { const c = Main.panel.statusArea.dateMenu; "
                                                       "const [x, y] = c.get_transformed_position(); "
                                                       "return [x + c.width / 2, y + c.height / 2]; })()"))
                                 .toArray();
    ASSERT_EQ(clock.size(), 2);
    ASSERT_TRUE(glideTo(QPointF(clock.at(0).toDouble(), clock.at(1).toDouble()).toPoint()));
    ASSERT_TRUE(gnome->move({QStringLiteral("sleep 200"), QStringLiteral("down"), QStringLiteral("sleep 100"),
                             QStringLiteral("up")}));
    EXPECT_TRUE(waitForShell(QStringLiteral("Main.panel.statusArea.dateMenu.menu.isOpen")))
        << "the calendar did not open; pointer "
        << gnome->eval(QStringLiteral("JSON.stringify(global.get_pointer())")).toString().toStdString() << " on "
        << gnome->eval(QStringLiteral("(() => { const [x, y] = global.get_pointer(); "
                                      "return global.stage.get_actor_at_pos(0, x, y).toString(); })()"))
               .toString()
               .toStdString();
    gnome->move({QStringLiteral("key 1")}); // Escape closes it
    EXPECT_TRUE(island.report().collapsed) << "the click on the clock unfolded the island";
}

TEST_F(IslandGnomeShellTest, AClickBesideTheIslandReachesTheWindowBeneath) {
    ASSERT_TRUE(glideTo({800, 500}));
    ASSERT_TRUE(gnome->move({QStringLiteral("key 29 42 32")})); // Ctrl+Shift+D
    ASSERT_TRUE(island.waitFor([&] { return island.report().shown; }));
    // At rest: the same frame twice, a moment apart.
    QRect frame;
    ASSERT_TRUE(island.waitFor([&] {
        const QRect now = island.report().frame;
        island.pause(300);
        frame = island.report().frame;
        return frame == now;
    }));
    // Just below the island, where it draws nothing (its shadow at most): the Wayland window gets the click.
    const QPoint band(frame.center().x(), frame.bottom() + 12);
    ASSERT_TRUE(glideTo(band));
    ASSERT_TRUE(gnome->move({QStringLiteral("down"), QStringLiteral("up")}));
    EXPECT_TRUE(island.waitFor([&] { return source->saw(QStringLiteral("pressed")); }))
        << "the band below the island took the click";
    EXPECT_TRUE(island.report().shown);
}

// The tray menu in the top bar, with the whole application: a stock GNOME session has no tray host.
class TopBarMenuGnomeShellTest : public GnomeShellTest {
protected:
    bool startApplication() {
        // Helpers say "ready"; the application doesn't, so a shell says it for it.
        application = island.startHelper(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("echo ready; exec \"$0\""), kApplication});
        return application != nullptr;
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
    ASSERT_TRUE(startApplication()) << "the application did not start";
    const QString running = QStringLiteral(
        "Show Island|Pause Drag Triggers for 1 Hour|--|Try the Demo…|Settings…|--|Quit Quillory");
    ASSERT_TRUE(waitFor([&] { return entries() == running; }))
        << "no indicator with the tray menu: " << entries().toStdString();

    // Pausing changes the entry and gives the icon its paused look.
    ASSERT_TRUE(choose(QStringLiteral("Pause Drag Triggers for 1 Hour")));
    ASSERT_TRUE(waitFor([&] { return entries().contains(QStringLiteral("Resume Drag Triggers")); }));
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
    ASSERT_TRUE(waitFor([&] { return entries() == QLatin1String("none"); })) << "two icons";
    host->tell(QStringLiteral("done"));
    ASSERT_TRUE(waitFor([&] { return entries() != QLatin1String("none"); }));

    // Quit ends the application, and the indicator goes with it.
    ASSERT_TRUE(choose(QStringLiteral("Quit Quillory")));
    EXPECT_TRUE(waitFor([&] {
        application->poll(20);
        return !application->isRunning();
    }));
    EXPECT_TRUE(waitFor([&] { return entries() == QLatin1String("none"); }));
}

// A program that takes the application's name while Quillory is not running: it publishes a menu of its own
// words and a hot key of the shell's, and logs every message the extension sends it. The extension asks the
// bus who it is, finds another program than the one it was installed with, and says nothing to it. The
// application started after it has gone is heard.
TEST_F(TopBarMenuGnomeShellTest, AProgramPosingAsTheApplicationIsToldNothingAndShowsNothing) {
    const QString interfaceFile = kExtension + QStringLiteral("/app.quillory.Quillory.ShellSensor.xml");
    Program* impostor = island.startHelper(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "import sys\n"
             "from gi.repository import Gio, GLib\n"
             "node = Gio.DBusNodeInfo.new_for_xml(open(sys.argv[1]).read())\n"
             "values = {'HotKey': GLib.Variant('s', '<Super>l'), 'Paused': GLib.Variant('b', False),\n"
             "          'Menu': GLib.Variant('a(sbb)', [('enter-your-password', True, False),\n"
             "                                          ('show-island', True, False)])}\n"
             "def told(connection, message, incoming):\n"
             "    if incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL:\n"
             "        print('told', message.get_interface(), message.get_member(), flush=True)\n"
             "    return message\n"
             "bus = Gio.bus_get_sync(Gio.BusType.SESSION)\n"
             "bus.add_filter(told)\n"
             "bus.register_object('/app/quillory/Quillory/ShellSensor', node.interfaces[0],\n"
             "    lambda *a: a[-1].return_value(None), lambda c, s, p, i, name: values[name], None)\n"
             "loop = GLib.MainLoop()\n"
             "Gio.bus_own_name_on_connection(bus, 'app.quillory.Quillory', 0,\n"
             "    lambda *a: print('ready', flush=True), lambda *a: loop.quit())\n"
             "GLib.io_add_watch(0, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, lambda *a: loop.quit())\n"
             "loop.run()\n"),
         interfaceFile});
    ASSERT_NE(impostor, nullptr) << "the stand-in did not take the name";
    ASSERT_TRUE(waitForShell(kSensor + QStringLiteral("._refused !== null"))) << "the owner was never checked";
    EXPECT_TRUE(gnome->eval(kSensor + QStringLiteral("._proxy === null && !") + kSensor +
                            QStringLiteral("._hotKeyBound && Main.wm._allowedKeybindings['show-island'] === undefined"))
                    .toBool())
        << "the extension took the stand-in's hot key";
    EXPECT_EQ(entries(), QStringLiteral("none"));
    impostor->poll(20);
    EXPECT_FALSE(impostor->saw(QStringLiteral("told"))) << impostor->lines().join('\n').toStdString();
    impostor->tell(QStringLiteral("done"));

    // The application, once the name is free again, is found and heard.
    ASSERT_TRUE(island.waitFor([&] {
        impostor->poll(20);
        return !impostor->isRunning();
    }));
    ASSERT_TRUE(startApplication()) << "the application did not start";
    ASSERT_TRUE(island.waitFor([&] { return entries().startsWith(QStringLiteral("Show Island|")); },
                               std::chrono::seconds(60)))
        << "no indicator for the application: " << entries().toStdString();
    EXPECT_TRUE(gnome->eval(kSensor + QStringLiteral("._hotKeyBound")).toBool());

    // The hot key it may bind: Ctrl or Alt, a real key, and none the shell's own bindings hold.
    const std::vector<std::pair<QString, bool>> hotKeys = {
        {QStringLiteral("<Control><Shift>d"), true}, {QStringLiteral("<Alt><Super>7"), true},
        {QStringLiteral("<Super>l"), false},         {QStringLiteral("<Shift>a"), false},
        {QStringLiteral("d"), false},                {QStringLiteral("<Alt>F4"), false},
        {QStringLiteral("<Alt>Tab"), false},         {QStringLiteral("<Primary><Alt>Left"), false},
        {QStringLiteral("<Control>nosuchkey"), false}, {QStringLiteral("<Hyper><Control>d"), false},
    };
    for (const auto& [accelerator, allowed] : hotKeys) {
        EXPECT_EQ(gnome->eval(kSensor + QStringLiteral("._mayBind('%1')").arg(accelerator)).toBool(), allowed)
            << accelerator.toStdString();
    }
    // Even the application names entries only by id: one the extension has no title for is left out.
    EXPECT_EQ(gnome->eval(QStringLiteral("(() => { const s = %1; s._menu = [['enter-your-password', true, false], "
                                         "['show-island', true, false]]; s._updateIndicator(); return true; })()")
                              .arg(kSensor))
                  .toBool(),
              true);
    EXPECT_EQ(entries(), QStringLiteral("Show Island"));
    gnome->eval(kSensor + QStringLiteral("._propertiesChanged({Menu: %1._proxy.get_cached_property('Menu')})")
                              .arg(kSensor));

    ASSERT_TRUE(choose(QStringLiteral("Quit Quillory")));
    EXPECT_TRUE(island.waitFor([&] {
        application->poll(20);
        return !application->isRunning();
    }));
}

} // namespace
} // namespace quillory::island::e2e
