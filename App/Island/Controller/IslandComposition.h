// SPDX-License-Identifier: GPL-3.0-or-later
// The island as the application holds it: the drag-trigger platform of this session (X11, or the null one),
// the island's desktop services (drop resolution, preview, clipboard, reveal, thumbnails) and the controller
// over the app state. The shell makes one at start-up, after the app state, and calls start().
//
// Order of destruction matters: the controller uses the services and the triggers, so it goes first.
#pragma once

#include "Controller/IslandController.h"

#include "PlatformServices.h"
#include "TriggerPlatform.h"

#include <memory>

namespace quillory::island {

class IslandComposition {
public:
    struct Settings {
        PlatformServiceSettings services;
        // The island's content (its root view and drop-target hit test).
        IslandRootFactory makeRoot;
        // Where drags of the island's own results report (the drag-out source's process-wide hook); unset:
        // the drag watcher reports them.
        std::function<void(IslandController::OwnDragHandler)> installOwnDragHook;
    };

    // `main` posts to the GUI thread, `pool` runs file and image work, `scheduler` runs timers on the GUI
    // thread; all three and `state` outlive the composition. Needs the GUI application.
    [[nodiscard]] static std::unique_ptr<IslandComposition>
    make(AppState& state, Executor& main, Executor& pool, Scheduler& scheduler, Settings settings);
    ~IslandComposition();
    IslandComposition(const IslandComposition&) = delete;
    IslandComposition& operator=(const IslandComposition&) = delete;

    // Installs every trigger (once).
    void start() { controller_->start(); }

    [[nodiscard]] IslandController& controller() { return *controller_; }
    [[nodiscard]] TriggerPlatform& triggers() { return *triggers_; }
    [[nodiscard]] IslandPlatformServices& services() { return services_; }

private:
    IslandComposition() = default;

    std::unique_ptr<TriggerPlatform> triggers_;
    IslandPlatformServices services_;
    std::unique_ptr<IslandController> controller_;
};

} // namespace quillory::island
