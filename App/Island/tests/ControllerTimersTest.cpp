// SPDX-License-Identifier: GPL-3.0-or-later
// Folding, hiding and their timers, as scripts of what the user does with the island's state expected after
// each step. The timers and the animations run on manual clocks.
#include "ControllerFixture.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>

#include <gtest/gtest.h>

namespace quillory::island::test {
namespace {

using namespace std::chrono_literals;

enum class Op {
    show,        // a wiggle in a drag: the island appears floating by the pointer
    dragEnds,    // the drag ends (no drop)
    pointerIn,   // the pointer or a drag enters the island
    pointerOut,  // ... and leaves it
    dragExits,   // a drag leaves the island (pointer out, then the drag-exit report)
    dragHeld,    // a drag begins and is held still on the island, which hears nothing more of it
    startCard,   // a drop makes a card that keeps running
    finishCard,  // that card's run ends
    addShelf,    // a file lands on the shelf
    clearIsland, // the island is emptied by its clear button (which offers an undo for a while)
    removeCard,  // the newest card is removed (its × button)
    pin,
    escape,
    collapse,
    expand,
    wait, // `ms` milliseconds pass
};

struct Step {
    Op op;
    int ms = 0;
    const char* expect = nullptr; // the island's state after the step, when given
};

struct Script {
    const char* name;
    std::vector<Step> steps;
};

class ControllerTimersTest : public ControllerFixture {
protected:
    void run(const Script& script) {
        controller->start();
        EngineCall* running = nullptr;
        for (std::size_t i = 0; i < script.steps.size(); ++i) {
            const Step& step = script.steps[i];
            switch (step.op) {
            case Op::show:
                controller->show(IslandAnchor::floating({500, 500}), {500, 500});
                break;
            case Op::dragEnds:
                drag(DragSessionTracker::Event::Kind::ended, {500, 500});
                break;
            case Op::pointerIn:
                // The controller follows the pointer while it is inside: it is put on the island where the
                // island is now (it may be on its way somewhere).
                if (const IslandPanel* panel = controller->islandPanel(); panel != nullptr) {
                    screenProvider->setPointerLocation(
                        screenProvider->space().fromTopDown(QPointF(panel->islandFrame().center())));
                }
                controller->dismissTimers().pointerInside(true);
                break;
            case Op::pointerOut:
                screenProvider->setPointerLocation({100, 100});
                controller->dismissTimers().pointerInside(false);
                break;
            case Op::dragExits:
                screenProvider->setPointerLocation({100, 100});
                controller->dismissTimers().pointerInside(false);
                controller->dismissTimers().dragExited();
                break;
            case Op::dragHeld:
                if (const IslandPanel* panel = controller->islandPanel(); panel != nullptr) {
                    const Point on =
                        screenProvider->space().fromTopDown(QPointF(panel->islandFrame().center()));
                    screenProvider->setPointerLocation(on);
                    drag(DragSessionTracker::Event::Kind::began, on);
                }
                // What the island last heard of it was a leave.
                controller->dismissTimers().pointerInside(false);
                controller->dismissTimers().dragExited();
                break;
            case Op::startCard:
                running = &startCompression();
                break;
            case Op::finishCard:
                ASSERT_NE(running, nullptr) << script.name;
                finish(*running);
                break;
            case Op::addShelf:
                addToShelf("shelf" + std::to_string(i) + ".png");
                break;
            case Op::clearIsland:
                appState->clearIsland();
                settle();
                break;
            case Op::removeCard:
                appState->removeCard(appState->cardIDs().front());
                settle();
                break;
            case Op::pin:
                appState->setPinned(true);
                break;
            case Op::escape:
                controller->islandPanel()->onEscape();
                break;
            case Op::collapse:
                controller->dismissTimers().collapse();
                break;
            case Op::expand:
                controller->dismissTimers().expand();
                break;
            case Op::wait:
                advance(std::chrono::milliseconds(step.ms));
                break;
            }
            settle();
            if (step.expect != nullptr) {
                const std::string state = islandState();
                EXPECT_EQ(state, step.expect) << script.name << ", step " << i;
                // The app state's flag follows the expanded state.
                EXPECT_EQ(appState->isIslandShown(), state == "expanded") << script.name << ", step " << i;
            }
        }
    }
};

TEST_F(ControllerTimersTest, Scripts) {
    const Script scripts[] = {
        {"a wiggle that ends without a drop hides 0.6 s later and leaves 0.18 s after that",
         {{Op::show, 0, "expanded"},
          {Op::dragEnds},
          {Op::wait, 590, "expanded"},
          {Op::wait, 20, "hiding"},
          {Op::wait, 160, "hiding"},
          {Op::wait, 20, "hidden"}}},
        {"a drop that makes a card: the drag's dismiss starts the 6 s collapse again",
         {{Op::show},
          {Op::startCard},
          {Op::finishCard},
          {Op::dragEnds},
          {Op::wait, 600, "expanded"},
          {Op::wait, 5990, "expanded"},
          {Op::wait, 20, "collapsed"}}},
        {"a running card keeps the island open; it folds once the card is done",
         {{Op::show},
          {Op::startCard},
          {Op::wait, 6010, "expanded"},
          {Op::wait, 6000, "expanded"},
          {Op::wait, 6000, "expanded"},
          {Op::finishCard},
          {Op::wait, 6010, "collapsed"}}},
        {"the pointer unfolds a folded island and stops the timers; leaving folds it 6 s later",
         {{Op::show},
          {Op::addShelf},
          {Op::wait, 6010, "collapsed"},
          {Op::wait, 500, "collapsed"}, // its tab has come to rest at the top centre
          {Op::pointerIn, 0, "expanded"},
          {Op::wait, 20000, "expanded"},
          {Op::pointerOut},
          {Op::wait, 5990, "expanded"},
          {Op::wait, 20, "collapsed"}}},
        {"a drag passing over an empty island: it hides 0.5 s after the drag left",
         {{Op::show},
          {Op::pointerIn},
          {Op::dragExits},
          {Op::wait, 490, "expanded"},
          {Op::wait, 20, "hiding"}}},
        {"the drag's end replaces the drag-exit timer with its own 0.6 s",
         {{Op::show},
          {Op::pointerIn},
          {Op::dragExits},
          {Op::wait, 200},
          {Op::dragEnds},
          {Op::wait, 590, "expanded"},
          {Op::wait, 20, "hiding"}}},
        {"a drag held still on the island keeps it, with content or without, until the drag ends",
         {{Op::show},
          {Op::addShelf},
          {Op::dragHeld},
          {Op::wait, 20000, "expanded"},
          {Op::dragEnds},
          {Op::wait, 600, "expanded"},
          {Op::wait, 6010, "collapsed"}}},
        {"the same on an empty island",
         {{Op::show},
          {Op::dragHeld},
          {Op::wait, 20000, "expanded"},
          {Op::dragEnds},
          {Op::wait, 800, "hidden"}}},
        {"cleared with the pointer on it (the clear button): it stays while the undo is offered (8 s), then "
         "goes all the same",
         {{Op::show},
          {Op::addShelf},
          {Op::pointerIn},
          {Op::clearIsland},
          {Op::wait, 1210, "expanded"},
          {Op::wait, 6780, "expanded"},
          {Op::wait, 300, "hiding"},
          {Op::wait, 200, "hidden"}}},
        {"a pointer coming over an empty island after a drag does not hold it",
         {{Op::show},
          {Op::dragEnds},
          {Op::wait, 300},
          {Op::pointerIn, 0, "expanded"},
          {Op::wait, 290, "expanded"},
          {Op::wait, 20, "hiding"}}},
        {"emptied with the pointer outside: it hides 1.2 s later",
         {{Op::show},
          {Op::startCard},
          {Op::finishCard},
          {Op::removeCard},
          {Op::wait, 1190, "expanded"},
          {Op::wait, 20, "hiding"}}},
        {"pinned with content, it stays expanded",
         {{Op::show},
          {Op::addShelf},
          {Op::pin},
          {Op::wait, 20000, "expanded"},
          {Op::dragEnds},
          {Op::wait, 1000, "expanded"}}},
        {"pinned and empty, it stays after the drag ends",
         {{Op::show}, {Op::pin}, {Op::dragEnds}, {Op::wait, 2000, "expanded"}}},
        {"Escape folds an island with content", {{Op::show}, {Op::addShelf}, {Op::escape, 0, "collapsed"}}},
        {"Escape hides an empty island, pinned or not",
         {{Op::show}, {Op::pin}, {Op::escape, 0, "hiding"}, {Op::wait, 200, "hidden"}}},
        {"shown again within 0.18 s of hiding, the panel stays on screen",
         {{Op::show},
          {Op::escape, 0, "hiding"},
          {Op::wait, 100},
          {Op::show, 0, "expanded"},
          {Op::wait, 500, "expanded"}}},
        {"Escape within 0.6 s of a drag's end hides at once and the drag's timer never acts",
         {{Op::show},
          {Op::dragEnds},
          {Op::wait, 300},
          {Op::escape, 0, "hiding"},
          {Op::wait, 200, "hidden"},
          {Op::show, 0, "expanded"},
          {Op::wait, 1000, "expanded"}}},
        {"a pointer entering a fading island does not keep it on screen",
         {{Op::show}, {Op::escape, 0, "hiding"}, {Op::pointerIn}, {Op::wait, 200, "hidden"}}},
        {"collapse on a hidden island and expand on an expanded one do nothing",
         {{Op::collapse, 0, "hidden"}, {Op::show}, {Op::expand, 0, "expanded"}}},
    };
    for (const Script& script : scripts) {
        // Each script starts from a fresh app state and controller.
        controller.reset();
        makeAppState();
        makeController();
        run(script);
    }
}

class ControllerDropTest : public ControllerTimersTest {
protected:
    // A promised file dropped on the island's empty space.
    void dropPromiseOnIsland() {
        IslandContainerView* container = controller->containerView();
        QMimeData data;
        data.setData(QStringLiteral("XdndDirectSave0"), QByteArray());
        const QPointF at = QPointF(container->islandRect().topLeft()) + QPointF(560, 60);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(container, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(container, &drop);
        ASSERT_TRUE(drop.isAccepted());
    }
};

TEST_F(ControllerDropTest, ADropBeingReceivedKeepsTheIslandAndItsFileShowsInPlace) {
    HeldDrops& held = holdDrops();
    controller->start();
    controller->show(IslandAnchor::floating({500, 500}), {500, 500});
    const Rect shown = frame();
    dropPromiseOnIsland();
    ASSERT_EQ(held.pending.size(), 1u);
    drag(DragSessionTracker::Event::Kind::ended, {700, 500});
    screenProvider->setPointerLocation({1500, 200});
    // The promised file takes its time: the island waits for it, empty as it is.
    advance(29s);
    EXPECT_EQ(islandState(), "expanded");
    held.answer({.files = {realFile("Quarterly Report.pdf")}});
    settle();
    ASSERT_EQ(appState->shelf().size(), 1u);
    EXPECT_EQ(islandState(), "expanded");
    advance(500ms);
    EXPECT_EQ(frame().minX(), shown.minX()) << "not where it was";
    EXPECT_EQ(frame().maxY(), shown.maxY());
    // From here on it is an island with content: it folds after the usual idle time.
    advance(6s);
    EXPECT_EQ(islandState(), "collapsed");
}

TEST_F(ControllerDropTest, ADropThatBringsNothingSaysWhyBeforeTheIslandGoes) {
    HeldDrops& held = holdDrops();
    controller->start();
    controller->show(IslandAnchor::floating({500, 500}), {500, 500});
    dropPromiseOnIsland();
    drag(DragSessionTracker::Event::Kind::ended, {700, 500});
    held.answer({.failedCount = 1});
    settle();
    ASSERT_TRUE(appState->banner().has_value());
    advance(3400ms);
    EXPECT_EQ(islandState(), "expanded");
    advance(700ms);
    EXPECT_FALSE(appState->banner().has_value());
    EXPECT_NE(islandState(), "expanded");
}

TEST_F(ControllerTimersTest, ContentArrivingWhileTheIslandFadesBringsItBackInPlace) {
    controller->start();
    controller->show(IslandAnchor::floating({500, 500}), {500, 500});
    const Rect shown = frame();
    controller->dismissTimers().dismiss(true);
    ASSERT_EQ(islandState(), "hiding");
    screenProvider->setPointerLocation({1500, 200});
    addToShelf();
    EXPECT_EQ(islandState(), "expanded");
    advance(500ms);
    EXPECT_EQ(islandState(), "expanded");
    EXPECT_EQ(frame().minX(), shown.minX());
    EXPECT_EQ(frame().maxY(), shown.maxY());
}

TEST_F(ControllerTimersTest, FoldingAndUnfoldingAnimateAndResizeThePanel) {
    controller->start();
    controller->show(IslandAnchor::floating({500, 500}), {500, 500});
    addToShelf();
    settle();
    advance(1000ms);
    const Rect expanded = frame();
    EXPECT_EQ(expanded.width, 600);

    std::optional<Timing> collapseTiming;
    QObject::connect(&controller->presentation(), &IslandPresentation::collapsedChanged,
                     [&](bool) { collapseTiming = controller->presentation().changeAnimation(); });
    controller->dismissTimers().collapse();
    ASSERT_TRUE(collapseTiming.has_value());
    EXPECT_TRUE(collapseTiming->isSpring());
    EXPECT_DOUBLE_EQ(std::get<Spring>(collapseTiming->motion).response, 0.3);
    EXPECT_DOUBLE_EQ(std::get<Spring>(collapseTiming->motion).dampingFraction, 0.8);
    // A floating island's tab rests at the top centre of its screen, below the desktop's top bar (the usable
    // area ends 32 px below the screen's top); the window slides there over 0.24 s.
    EXPECT_EQ(frame().width, 220);
    EXPECT_EQ(frame().height, 30);
    EXPECT_EQ(frame().minX(), 850);
    EXPECT_EQ(frame().maxY(), 1048);
    advance(120ms);
    const QRect halfway = controller->islandPanel()->islandFrame();
    EXPECT_LT(halfway.width(), 600);
    EXPECT_GT(halfway.width(), 220);
    // On its way it sweeps over a pointer at rest: that does not unfold it.
    const auto enterAt = [&](QPoint global) {
        screenProvider->setPointerLocation({double(global.x()), 1080.0 - global.y()});
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(global));
        QApplication::sendEvent(controller->containerView(), &enter);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(controller->containerView(), &leave);
    };
    enterAt(halfway.center());
    advance(200ms);
    EXPECT_EQ(islandState(), "collapsed");
    EXPECT_EQ(controller->islandPanel()->islandFrame(), QRect(850, 32, 220, 30));
    // The pointer coming onto the tab does.
    enterAt(QPoint(960, 45));
    EXPECT_EQ(islandState(), "expanded");
    controller->dismissTimers().collapse();
    advance(400ms);
    ASSERT_EQ(islandState(), "collapsed");

    // Unfolded, it hangs from the screen's top edge again, with the band of the top bar.
    controller->dismissTimers().expand();
    ASSERT_TRUE(collapseTiming.has_value());
    EXPECT_DOUBLE_EQ(std::get<Spring>(collapseTiming->motion).response, 0.28);
    advance(400ms);
    EXPECT_EQ(controller->islandPanel()->islandFrame().width(), 600);
    EXPECT_EQ(controller->islandPanel()->islandFrame().top(), 0);
    EXPECT_EQ(controller->presentation().style(), IslandStyle::notch(24));

    // Without a top bar the tab hangs from the screen's top edge.
    std::vector<ScreenSnapshot> bare = oneScreen();
    bare[0].visibleFrame = bare[0].frame;
    screenProvider->setScreens(bare, YUpSpace(QRectF(0, 0, 1920, 1080)));
    controller->show(IslandAnchor::notch(1), {960, 1079});
    controller->dismissTimers().collapse();
    advance(400ms);
    EXPECT_EQ(controller->islandPanel()->islandFrame(), QRect(850, 0, 220, 54));
}

} // namespace
} // namespace quillory::island::test
