// SPDX-License-Identifier: GPL-3.0-or-later
// The app state over the real engines and staging, with no desktop service and no stored
// preferences: what the benchmarks that time a drop through the app state (pipeline, cutout_drop) run.
#pragma once

#include "AppServices.h"
#include "AppState.h"
#include "BackgroundFileWork.h"
#include "Engines.h"
#include "PreferencesPersistence.h"
#include "QueuedStagingWorkspace.h"

#include <filesystem>
#include <memory>

namespace quillory::bench {

class NoPreferences final : public PreferencesPersistence {
public:
    QuilloryPreferences load() override { return {}; }
    void save(const QuilloryPreferences&) override {}
};

// The app state's dependencies: a staging workspace at `stagingRoot`, the default engines (the engine
// worker), null desktop services; results and timers on `mainThread` and `timers`.
inline AppState::Dependencies appStateOverRealEngines(const std::filesystem::path& stagingRoot,
                                                      Executor& mainThread, Scheduler& timers) {
    AppState::Dependencies dependencies;
    dependencies.services = std::make_shared<StandardAppServices>();
    dependencies.engines = Engines::makeDefault(stagingRoot);
    dependencies.staging = std::make_shared<QueuedStagingWorkspace>(
        stagingRoot, StagingGarbageCollector::standard(), ThreadPool::shared(), timers);
    dependencies.preferencesStore = std::make_shared<NoPreferences>();
    dependencies.files = std::make_shared<PooledFileWork>(ThreadPool::shared());
    dependencies.feedback = std::make_shared<Feedback>(nullptr);
    dependencies.mainExecutor = &mainThread;
    dependencies.pool = &ThreadPool::shared();
    dependencies.scheduler = &timers;
    return dependencies;
}

} // namespace quillory::bench
