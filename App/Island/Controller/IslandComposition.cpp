// SPDX-License-Identifier: GPL-3.0-or-later
#include "Controller/IslandComposition.h"

#include "TriggerPlatformFactory.h"

namespace quillory::island {

// Builds the platform parts first, then lends them as raw pointers to a controller that the
// returned object also owns; start() is left to the caller.
std::unique_ptr<IslandComposition> IslandComposition::make(AppState& state, Executor& main, Executor& pool,
                                                           Scheduler& scheduler, Settings settings) {
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<IslandComposition> island(new IslandComposition);
    // The triggers follow the platform the services were chosen for.
    island->triggers_ = makeTriggerPlatform(settings.services.platform);
    island->services_ = makeIslandPlatformServices(settings.services, main, pool, scheduler);

    // The controller's constructor dereferences every pointer set here except preview, which may
    // be null. The clocks and pause alarm stay unset, so it falls back to the real ones.
    IslandController::Dependencies dependencies;
    dependencies.state = &state;
    dependencies.triggers = island->triggers_.get();
    dependencies.scheduler = &scheduler;
    dependencies.main = &main;
    dependencies.drops = island->services_.drops.get();
    dependencies.preview = island->services_.preview.get();
    dependencies.makeRoot = std::move(settings.makeRoot);
    dependencies.installOwnDragHook = std::move(settings.installOwnDragHook);
    island->controller_ = std::make_unique<IslandController>(std::move(dependencies));
    return island;
}

IslandComposition::~IslandComposition() {
    // Reverse declaration order would destroy the controller first anyway; the explicit reset
    // keeps that true if the fields are reordered.
    controller_.reset();
}

} // namespace quillory::island
