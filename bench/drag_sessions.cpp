// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the drag sessions the X11 drag watcher sees on the current display, one line per event, until
// interrupted (or for --seconds N). Start it, then drag files from any program and wiggle them.
//   build/dev/bench/drag_sessions [--seconds N] [--sensitivity off|low|normal|high]
#include "TriggerPlatformFactory.h"

#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

using namespace quillory;

// Reads the options, opens an X11 Qt application, prints the platform and its screens, then
// reports drag events from the event loop. Both handlers are installed before the watcher starts,
// and they print while app.exec() runs. Move events are only counted, and the total appears when
// the drag ends.
int main(int argc, char** argv) {
    int seconds = 0;
    ShakeSensitivity sensitivity = ShakeSensitivity::normal;
    // Options are read in pairs, so a trailing option without a value is ignored, and an unknown
    // one takes the argument after it along.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--sensitivity") == 0) {
            sensitivity = fromRawValue<ShakeSensitivity>(argv[i + 1]).value_or(ShakeSensitivity::normal);
        }
    }
    // Qt picks its platform plugin while QGuiApplication is constructed, so this must come first;
    // it replaces any value from the environment.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    auto platform = makeTriggerPlatform(platformChoiceFromEnvironment());
    std::printf("platform: %s\n", std::string(platform->name()).c_str());
    for (const auto& s : platform->screens().snapshots()) {
        std::printf("screen %u: frame %.0f,%.0f %.0fx%.0f visible %.0f,%.0f %.0fx%.0f\n", s.id, s.frame.x,
                    s.frame.y, s.frame.width, s.frame.height, s.visibleFrame.x, s.visibleFrame.y,
                    s.visibleFrame.width, s.visibleFrame.height);
    }
    auto watcher = platform->makeDragWatcher(sensitivity);
    int moved = 0;
    watcher->setEventHandler([&](const DragSessionTracker::Event& e) {
        using Kind = DragSessionTracker::Event::Kind;
        // Began, three moves, shake, two moves, ended prints three lines, the last with "after 5
        // moves": a shake does not reset the count.
        if (e.kind == Kind::moved) {
            ++moved;
            return;
        }
        if (e.kind == Kind::began) {
            moved = 0;
        }
        const char* name = e.kind == Kind::began ? "began" : e.kind == Kind::shake ? "shake" : "ended";
        // The temporary string lives until printf returns, so its c_str() stays valid for the
        // call.
        std::printf("%s at %.0f,%.0f%s\n", name, e.point.x, e.point.y,
                    e.kind == Kind::ended ? (" after " + std::to_string(moved) + " moves").c_str() : "");
        // Piped output is block-buffered, and an interrupt would lose lines not yet flushed.
        std::fflush(stdout);
    });
    watcher->setOwnDragHandler([](GlobalDragWatcher::OwnDragPhase phase, Point p) {
        if (phase != GlobalDragWatcher::OwnDragPhase::moved) {
            std::printf("own drag %s at %.0f,%.0f\n",
                        phase == GlobalDragWatcher::OwnDragPhase::began ? "began" : "ended", p.x, p.y);
            std::fflush(stdout);
        }
    });
    watcher->start();
    std::printf("watching: %s\n", watcher->isRunning() ? "yes" : "no (no XFixes / XInput 2.2)");
    std::fflush(stdout);
    // Zero, also what atoi gives for text that is no number, sets no timer.
    if (seconds > 0) {
        QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    }
    return app.exec();
}
