// SPDX-License-Identifier: GPL-3.0-or-later
// Cut Out as the app state runs it (AppState over the real engines: Engines::makeDefault, the engine
// worker started on demand, a Qt event loop, the staging workspace): the time from the drop to the card's
// end for the first Cut Out of a new worker dropped a drag's length after the island was shown for a file
// drag (which gets Cut Out ready, its files not known yet), for the first one dropped without a drag before
// it, and for a warm one. Target: the first dropped at least 1 s after the island appeared costs no more
// than a warm one + 0.3 s.
//   taskset -c 0,1 build/release/bench/cutout_drop PHOTO [DRAG_SECONDS]
// glib (under libvips) names a struct field `signals`, which Qt defines as a keyword: libvips comes first.
#include "VipsRuntime.h"

#include <vips/vips.h>

#include "AppServices.h"
#include "AppState.h"
#include "AppStateOverRealEngines.h"
#include "BackgroundFileWork.h"
#include "Engines.h"
#include "MainThreadExecutor.h"
#include "MainThreadScheduler.h"
#include "PreferencesPersistence.h"
#include "ProcessShutdown.h"
#include "QueuedStagingWorkspace.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quillory;
using Clock = std::chrono::steady_clock;

struct Times {
    double first = 0; // the first drop of a new app state and worker
    double warm = 0;  // the next drop
};

// A new app state (and engine worker); when `drag` is positive a file drag begins that long before the
// first drop.
Times run(const fs::path& photo, const fs::path& stagingRoot, double drag, Executor& mainThread,
          Scheduler& timers) {
    AppState appState(bench::appStateOverRealEngines(stagingRoot, mainThread, timers));

    const auto dropAndWait = [&] {
        QEventLoop loop;
        const auto connection = QObject::connect(&appState, &AppState::hasRunningCardChanged, [&] {
            if (!appState.hasRunningCard() && appState.cardCount() > 0) {
                loop.quit();
            }
        });
        const auto start = Clock::now();
        appState.handleDrop({photo}, DropTarget::action(DropActionKind::cutout));
        appState.setFileDragActive(false);
        loop.exec();
        QObject::disconnect(connection);
        const QPointer<ResultCard> card = appState.card(appState.cardIDs().at(0));
        if (card->outputs().empty()) {
            std::fprintf(stderr, "cutout_drop: the card has no output\n");
            std::exit(1);
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    if (drag > 0) {
        appState.setFileDragActive(true);
        appState.setIslandShown(true);
        QEventLoop wait;
        QTimer::singleShot(static_cast<int>(drag * 1000), &wait, &QEventLoop::quit);
        wait.exec();
    }
    Times times;
    times.first = dropAndWait();
    times.warm = dropAndWait();
    return times;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ensureVipsStarted();
    if (argc < 2) {
        std::fprintf(stderr, "usage: cutout_drop PHOTO [DRAG_SECONDS]\n");
        return 2;
    }
    const fs::path photo = fs::absolute(argv[1]);
    const double drag = argc > 2 ? std::stod(argv[2]) : 1.0;
    const fs::path dir = fs::temp_directory_path() / ("quillory-cutout-drop-" + std::to_string(::getpid()));
    MainThreadExecutor mainThread;
    MainThreadScheduler timers;
    std::vector<double> afterDrag;
    std::vector<double> withoutDrag;
    std::vector<double> warm;
    for (int round = 0; round < 3; ++round) {
        const Times dragged =
            run(photo, dir / ("dragged-" + std::to_string(round)), drag, mainThread, timers);
        const Times sudden = run(photo, dir / ("sudden-" + std::to_string(round)), 0, mainThread, timers);
        afterDrag.push_back(dragged.first);
        withoutDrag.push_back(sudden.first);
        warm.push_back(dragged.warm);
        warm.push_back(sudden.warm);
    }
    std::printf("Cut Out in the app state, drop to the card's end, median of 3 (warm: of 6):\n");
    std::printf("| case | seconds |\n|---|---|\n");
    std::printf("| first of a new worker, dropped %.1f s after the island was shown for the drag | %.2f |\n",
                drag, median(afterDrag));
    std::printf("| first of a new worker, dropped without a drag before it | %.2f |\n", median(withoutDrag));
    std::printf("| warm | %.2f |\n", median(warm));
    std::printf("first after a drag - warm: %+.2f s (target at most +0.3 s)\n",
                median(afterDrag) - median(warm));
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    mainThread.close();
    return finishProcess(0);
}
