// SPDX-License-Identifier: GPL-3.0-or-later
// The island end to end on a headless KWin and a headless sway (TestSupport/kde-wayland, sway-wayland): the
// island harness on the compositor's XWayland display with its Wayland drag sensor, a Qt program on Wayland
// as the drag source, and the pointer driven by the session's own virtual pointer. A Wayland-native drag to
// the top centre shows the island there, a drop on an action makes a card, the sensor's strips take no click
// once the drag is over, and on KWin a wiggle shows the island beside the pointer. Each compositor's suite
// skips where it cannot start. Every wait is bounded by a generous limit; nothing is timed.
#include "HeadlessDesktop.h"
#include "IslandSession.h"

#include "TestMain.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>

std::unique_ptr<QCoreApplication> quillory::test::makeTestApplication(int& argc, char** argv) {
    return std::make_unique<QCoreApplication>(argc, argv);
}

namespace quillory::island::e2e {
namespace {

const QString kWaylandDragSource = QStringLiteral(QUILLORY_TEST_WAYLAND_DRAG_SOURCE);
constexpr int kScreenWidth = 1920; // both sessions' virtual output

struct Kwin {
    static constexpr const char* scripts = QUILLORY_KDE_TEST_SESSION;
    static QStringList programs() {
        return {QStringLiteral("kwin_wayland"), QStringLiteral("Xwayland"), QStringLiteral("dbus-daemon"),
                QStringLiteral("nsenter"), QStringLiteral("unshare")};
    }
    static constexpr const char* log = "kwin.log";
};
struct Sway {
    static constexpr const char* scripts = QUILLORY_SWAY_TEST_SESSION;
    static QStringList programs() {
        return {QStringLiteral("sway"), QStringLiteral("Xwayland"), QStringLiteral("nsenter"),
                QStringLiteral("unshare")};
    }
    static constexpr const char* log = "sway.log";
};

// A suite's own session per compositor; every test runs its programs in it, in the environment of `island`.
template <typename Compositor>
class IslandWaylandSensorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        session = new HeadlessSession(QString::fromLatin1(Compositor::scripts), Compositor::programs(), {},
                                      QString::fromLatin1(Compositor::log));
    }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }

    void SetUp() override {
        if (!session->unavailableReason().empty()) {
            GTEST_SKIP() << session->unavailableReason();
        }
        island = std::make_unique<IslandSession>();
        island->setLauncher(session->launcher());
        ASSERT_TRUE(island->start()) << "the island harness did not start in the session";
        file = island->home().path() / "screenshot.png";
        writePNG(file);
        source = island->startHelper(QStringLiteral("/usr/bin/env"),
                                     {QStringLiteral("QT_QPA_PLATFORM=wayland"),
                                      QStringLiteral("WAYLAND_DRAG_SOURCE_MAXIMIZED=1"), kWaylandDragSource,
                                      QStringLiteral("source"), QString::fromStdString(file.string())});
        ASSERT_NE(source, nullptr) << "the Wayland drag source did not start";
        // Its window is mapped and takes presses once a press in it starts a drag; the first press after
        // the window appears may only focus it.
        island->pause(500);
    }

    void TearDown() override {
        if (session != nullptr && session->unavailableReason().empty()) {
            session->move({QStringLiteral("up")});
        }
        island.reset();
    }

    bool glideTo(QPoint target, int steps = 12, int ms = 200) {
        at = target;
        return session->move(
            {QStringLiteral("glide %1 %2 %3 %4").arg(target.x()).arg(target.y()).arg(steps).arg(ms)});
    }

    // Presses in the Wayland program's window and drags a little, until its drag has started (a press that
    // only focused the window is let go and tried again).
    bool beginDrag(QPoint from) {
        const qsizetype before = source->lines().count(QStringLiteral("drag start"));
        for (int attempt = 0; attempt < 3; ++attempt) {
            // One motion inside the window after the jump: a press right after a jump can be lost.
            if (!session->move({QStringLiteral("abs %1 %2").arg(from.x() + 1).arg(from.y() - 1)}) ||
                !glideTo(from, 1, 20) || !session->move({QStringLiteral("down")}) ||
                !glideTo(from + QPoint(45, 35), 6, 120)) {
                return false;
            }
            if (island->waitFor([&] { return source->lines().count(QStringLiteral("drag start")) > before; },
                                std::chrono::seconds(5))) {
                return true;
            }
            session->move({QStringLiteral("up")});
        }
        return false;
    }

    static HeadlessSession* session;
    std::unique_ptr<IslandSession> island;
    std::filesystem::path file;
    Program* source = nullptr;
    QPoint at;
};

template <typename Compositor>
HeadlessSession* IslandWaylandSensorTest<Compositor>::session = nullptr;

using Compositors = ::testing::Types<Kwin, Sway>;
class CompositorNames {
public:
    template <typename T>
    static std::string GetName(int) {
        return std::is_same_v<T, Kwin> ? "KWin" : "Sway";
    }
};
TYPED_TEST_SUITE(IslandWaylandSensorTest, Compositors, CompositorNames);

TYPED_TEST(IslandWaylandSensorTest, AWaylandDragToTheTopCentreShowsTheIslandAndADropOnAnActionMakesACard) {
    auto& island = *this->island;
    ASSERT_TRUE(this->beginDrag({700, 500})) << "the Wayland program's drag did not start";
    // Up against the top edge, where the zone lies.
    ASSERT_TRUE(this->glideTo({kScreenWidth / 2, 0}, 20, 400));
    ASSERT_TRUE(island.waitFor([&] { return island.report().shown; })) << "no island at the top centre";
    EXPECT_NE(island.report().style, QStringLiteral("floating"));
    EXPECT_LE(std::abs(island.report().frame.center().x() - kScreenWidth / 2), 2) << "not at the top centre";

    ASSERT_TRUE(island.waitFor([&] { return island.hasTarget(QStringLiteral("beautify")); }));
    ASSERT_TRUE(this->glideTo(island.centreOf(QStringLiteral("beautify")), 10, 300));
    ASSERT_TRUE(this->session->move({QStringLiteral("sleep 300"), QStringLiteral("up")}));
    ASSERT_TRUE(island.waitFor([&] { return !island.report().cards.empty(); })) << "no card";
    ASSERT_TRUE(island.waitFor(
        [&] { return island.report().cards.begin()->second.phase != QLatin1String("running"); },
        IslandSession::kWorkLimit));
    const auto& card = island.report().cards.begin()->second;
    EXPECT_EQ(card.phase, QStringLiteral("done"));
    ASSERT_EQ(card.outputs.size(), 1);
    EXPECT_TRUE(std::filesystem::exists(card.outputs[0].toStdString()));
}

TYPED_TEST(IslandWaylandSensorTest, TheStripsTakeNoClickOnceTheDragIsOver) {
    auto& island = *this->island;
    // A drag that brings the strips up and ends away from them, dropping nothing.
    ASSERT_TRUE(this->beginDrag({700, 500}));
    ASSERT_TRUE(this->glideTo({kScreenWidth / 2, 0}, 20, 400));
    ASSERT_TRUE(island.waitFor([&] { return island.report().shown; })) << "the strips saw no drag";
    ASSERT_TRUE(this->glideTo({700, 700}, 10, 200));
    ASSERT_TRUE(this->session->move({QStringLiteral("up")}));
    ASSERT_TRUE(island.waitFor([&] { return this->source->saw(QStringLiteral("drag done")); }));

    // A press on the window's left edge, where a strip lay during the drag (x 0 to 3; sway's border takes
    // x 0 and 1), reaches the window: its drag starts there.
    ASSERT_TRUE(this->beginDrag({3, 600})) << "the press at the edge went to a strip";
    EXPECT_TRUE(this->session->move({QStringLiteral("up")}));
}

// On KWin a script of the application follows the pointer for a drag's first seconds: a wiggle anywhere.
using IslandKWinTest = IslandWaylandSensorTest<Kwin>;

TEST_F(IslandKWinTest, AWiggleOfAWaylandDragShowsTheIslandBesideThePointer) {
    auto& island = *this->island;
    ASSERT_TRUE(beginDrag({700, 600}));
    ASSERT_TRUE(glideTo({900, 600}, 6, 100));
    // Swings of 120 pixels back and forth, each a seventh of a second, until the island comes.
    for (int swing = 0; swing < 12 && !island.report().shown; ++swing) {
        glideTo(at + QPoint(swing % 2 == 0 ? 120 : -120, 0), 6, 140);
        island.pause(10);
    }
    ASSERT_TRUE(island.waitFor([&] { return island.report().shown; })) << "no island after the wiggle";
    EXPECT_EQ(island.report().style, QStringLiteral("floating"));
    const QRect frame = island.report().frame;
    EXPECT_LE(std::abs(frame.left() - at.x()), 200) << "not beside the pointer";
    EXPECT_LE(std::abs(frame.center().y() - at.y()), 40) << "not at the pointer's height";
}

} // namespace
} // namespace quillory::island::e2e
