// SPDX-License-Identifier: GPL-3.0-or-later
// The island controller over the test's app state: the null trigger platform with screens given by hand, a
// manual clock for the timers and the animations, drop resolution on manual executors, a preview that records
// what it shows, and a stand-in content whose drop targets lie at fixed places.
#pragma once

#include "Windows/HintPanel.h"
#include "Windows/HotzonePanel.h"
#include "Controller/IslandController.h"
#include "Windows/IslandPanel.h"
#include "AppStateFixture.h"

#include "DropResolver.h"
#include "PreviewPresenting.h"
#include "ScreenGeometryDetector.h"

#include <QWidget>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillory::island::test {

using quillory::test::EngineCall;
using quillory::test::FakeEngines;

// The content stand-in: an empty widget whose drop targets are listed rectangles (island coordinates).
struct TargetLayout {
    std::vector<std::pair<QRectF, DropTarget>> targets;

    [[nodiscard]] std::optional<DropTarget> at(QPointF point) const {
        for (const auto& [frame, target] : targets) {
            if (frame.contains(point)) {
                return target;
            }
        }
        return std::nullopt;
    }
    [[nodiscard]] std::optional<QRectF> pillsFrame(DropActionKind bubble) const {
        std::optional<QRectF> united;
        for (const auto& [frame, target] : targets) {
            if (target.targetCase() != DropTarget::Case::action &&
                target.targetCase() != DropTarget::Case::shelf && target.actionKind() == bubble) {
                united = united ? united->united(frame) : frame;
            }
        }
        return united;
    }
};

// Frames a hub would report: shelf slot, the four bubbles, and the pills of whichever bubble is open.
inline TargetLayout hubLayout() {
    TargetLayout layout;
    layout.targets = {
        {QRectF(14, 12, 72, 72), DropTarget::shelf()},
        {QRectF(96, 12, 72, 72), DropTarget::action(DropActionKind::cutout)},
        {QRectF(178, 12, 72, 72), DropTarget::action(DropActionKind::compress)},
        {QRectF(260, 12, 72, 72), DropTarget::action(DropActionKind::beautify)},
        {QRectF(342, 12, 72, 72), DropTarget::action(DropActionKind::smartRename)},
        {QRectF(14, 110, 120, 30), DropTarget::compress(CompressionPreset::imageStripExifOnly)},
        {QRectF(144, 110, 120, 30), DropTarget::beautify(BeautifyAspectRatio::automatic)},
    };
    return layout;
}

// The one screen of most tests: 1920 × 1080 with a 32-px top bar, its virtual notch at the top centre.
inline std::vector<ScreenSnapshot> oneScreen() {
    ScreenSnapshot screen;
    screen.id = 1;
    screen.frame = {0, 0, 1920, 1080};
    screen.visibleFrame = {0, 0, 1920, 1048};
    std::vector<ScreenSnapshot> screens{screen};
    ScreenGeometryDetector::addVirtualNotches(screens);
    return screens;
}

// Drops that resolve only when the test answers them, like a promised file that takes its time to arrive.
class HeldDrops final : public DropResolving {
public:
    void resolveURLs(const QMimeData&, const std::filesystem::path&, Completion done) override {
        pending.push_back(std::move(done));
    }
    // Answers the oldest drop still waiting.
    void answer(DropResolution resolution) {
        Completion done = std::move(pending.front());
        pending.erase(pending.begin());
        done(std::move(resolution));
    }

    std::vector<Completion> pending;
};

// The wall clock's alarm on the test's wall clock: it fires once the test moves that clock past its date.
class ManualWallClockAlarm final : public WallClockAlarm {
public:
    void arm(Date when, std::function<void()> fired) override {
        when_ = when;
        fired_ = std::move(fired);
    }
    void disarm() override { fired_ = nullptr; }
    void reach(Date now) {
        if (fired_ && now >= when_) {
            auto fired = std::move(fired_);
            fired_ = nullptr;
            fired();
        }
    }

private:
    Date when_{};
    std::function<void()> fired_;
};

// The null platform with a full-screen answer the test sets.
class TestTriggerPlatform final : public TriggerPlatform {
public:
    explicit TestTriggerPlatform(std::unique_ptr<ScreenSnapshotProvider> screens)
        : inner_(std::move(screens)) {}

    [[nodiscard]] std::string_view name() const override { return "test"; }
    [[nodiscard]] std::unique_ptr<GlobalDragWatcher> makeDragWatcher(ShakeSensitivity sensitivity) override {
        return inner_.makeDragWatcher(sensitivity);
    }
    [[nodiscard]] HotKeyRegistry& hotKeys() override { return inner_.hotKeys(); }
    [[nodiscard]] FullScreenPresentationDetector& fullScreenDetector() override { return fullScreen_; }
    [[nodiscard]] ScreenSnapshotProvider& screens() override { return inner_.screens(); }
    [[nodiscard]] NullHotKeyGrabber& hotKeyGrabber() { return inner_.hotKeyGrabber(); }

    void setFullScreen(bool fullScreen) { fullScreen_.fullScreen = fullScreen; }

private:
    struct SwitchableFullScreen final : FullScreenPresentationDetector {
        bool fullScreen = false;
        [[nodiscard]] bool isPresentingFullScreen() override { return fullScreen; }
    };
    NullTriggerPlatform inner_;
    SwitchableFullScreen fullScreen_;
};

class ControllerFixture : public quillory::test::AppStateFixture {
protected:
    ControllerFixture() : clockScope_(animationClock) {
        auto provider = std::make_unique<FixedScreenSnapshotProvider>();
        screenProvider = provider.get();
        screenProvider->setScreens(oneScreen(), YUpSpace(QRectF(0, 0, 1920, 1080)));
        screenProvider->setPointerLocation({500, 500});
        triggers = std::make_unique<TestTriggerPlatform>(std::move(provider));
        drops = std::make_unique<DropResolver>(DropResolver::Services{}, pool, main, scheduler);
        makeController();
    }
    ~ControllerFixture() override { controller.reset(); }

    // From now on drops wait for the test's answer (a new controller over the same app state).
    HeldDrops& holdDrops() {
        controller.reset();
        auto held = std::make_unique<HeldDrops>();
        HeldDrops& result = *held;
        drops = std::move(held);
        makeController();
        return result;
    }

    void makeController() {
        controller.reset();
        IslandController::Dependencies dependencies;
        dependencies.state = appState.get();
        dependencies.triggers = triggers.get();
        dependencies.scheduler = &scheduler;
        dependencies.main = &main;
        dependencies.drops = drops.get();
        dependencies.preview = &preview;
        dependencies.makeRoot = [this](const IslandRootContext& context) {
            onClose = context.onClose;
            onExpand = context.onExpand;
            auto* view = new QWidget;
            return IslandRoot{view, [this](QPointF point) { return layout.at(point); },
                              [this](DropActionKind bubble) { return layout.pillsFrame(bubble); }};
        };
        dependencies.now = [this] { return wallClock; };
        dependencies.uptime = [this] {
            return std::chrono::duration<double>(scheduler.now().time_since_epoch()).count();
        };
        auto alarm = std::make_unique<ManualWallClockAlarm>();
        pauseAlarm = alarm.get();
        dependencies.pauseAlarm = std::move(alarm);
        controller = std::make_unique<IslandController>(std::move(dependencies));
    }

    // Moves the timers' clock and the animations' clock together, running the main thread after each.
    void advance(std::chrono::milliseconds by) {
        const auto step = std::chrono::milliseconds(10);
        for (auto passed = std::chrono::milliseconds(0); passed < by; passed += step) {
            const auto next = std::min(step, by - passed);
            scheduler.advance(next);
            wallClock += next;
            pauseAlarm->reach(wallClock);
            animationClock.advance(std::chrono::duration<double>(next).count());
            settle();
        }
        settle();
    }
    // The computer sleeps: the wall clock moves on, the monotonic clock of the timers stands still.
    void sleepFor(std::chrono::seconds duration) {
        wallClock += duration;
        pauseAlarm->reach(wallClock);
        settle();
    }

    // The island's state as a word: hidden, expanded, collapsed or hiding.
    [[nodiscard]] std::string islandState() const {
        IslandPanel* panel = controller->islandPanel();
        const bool visible = panel != nullptr && panel->isVisible();
        if (!visible) {
            return "hidden";
        }
        if (!controller->presentation().isShown()) {
            return "hiding";
        }
        return controller->presentation().isCollapsed() ? "collapsed" : "expanded";
    }

    // A real file in the test folder (the shelf measures what it holds).
    std::filesystem::path realFile(const std::string& name) { return folder.write("files/" + name, "data"); }

    void addToShelf(const std::string& name = "a.png") {
        appState->addToShelf({realFile(name)});
        settle();
    }

    // A compress run that stays running until the test answers its engine call.
    EngineCall& startCompression(const std::string& name = "photo.jpg") {
        appState->handleDrop({realFile(name)}, DropTarget::compress(CompressionPreset::imageSmart));
        settle();
        return *engines->pending("compress").back();
    }
    void finish(EngineCall& call) {
        FakeEngines::succeed(call, FakeEngines::artifactFor(call, DropActionKind::compress));
        settle();
    }

    void drag(DragSessionTracker::Event::Kind kind, Point p) {
        controller->triggers().handleDragEvent({kind, p});
    }

    // A drag the watcher sees, with the pointer following it: each sample is one drag event of selection
    // `count` at `time` seconds.
    void watchedDrag(Point p, double time, std::uint64_t count = 1) {
        screenProvider->setPointerLocation(p);
        watcher().simulateDragged(p, time, count, true);
    }
    // A wiggle around x = 400 and x = 460 at height y, a sample every 50 ms from `time` on (advanced).
    void watchedWiggle(double y, double& time, std::uint64_t count = 1) {
        for (const double x : {400.0, 460.0, 400.0, 460.0, 400.0}) {
            watchedDrag({x, y}, time += 0.05, count);
        }
    }

    [[nodiscard]] Rect frame() const { return controller->panelFrame().value_or(Rect{}); }
    [[nodiscard]] NullDragWatcher& watcher() const {
        return static_cast<NullDragWatcher&>(*controller->triggers().watcher());
    }
    [[nodiscard]] QRect hintFrame() const { return controller->triggers().hintPanel().geometry(); }
    [[nodiscard]] bool hintShown() const { return controller->triggers().hintPanel().isVisible(); }

    void setPreferences(const std::function<void(QuilloryPreferences&)>& change) {
        appState->updatePreferences(change);
        settle();
    }

    ManualAnimationClock animationClock;
    std::unique_ptr<TestTriggerPlatform> triggers;
    FixedScreenSnapshotProvider* screenProvider = nullptr;
    std::unique_ptr<DropResolving> drops;
    NullPreviewPresenter preview;
    TargetLayout layout = hubLayout();
    Date wallClock = std::chrono::system_clock::now();
    ManualWallClockAlarm* pauseAlarm = nullptr; // owned by the controller
    std::function<void()> onClose;
    std::function<void()> onExpand;
    std::unique_ptr<IslandController> controller;

private:
    ScopedAnimationClock clockScope_;
};

} // namespace quillory::island::test
