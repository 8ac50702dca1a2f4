// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApplicationComposition.h"

#include "ClipboardText.h"
#include "PreferencesStore.h"
#include "SoundCuePlayer.h"
#include "StagingWorkspaceService.h"

#include <QCoreApplication>

namespace quillory::island::harness {

// Builds the application's object graph and takes it down again. Staging and the other services
// come first, the model is built on them, and the island is built on the model. Teardown runs the
// other way, because the island is given a reference to the model.
ApplicationComposition::~ApplicationComposition() {
    island.reset();
    state.reset();
}

std::unique_ptr<ApplicationComposition> composeApplication(CompositionSettings settings) {
    // Allocated on the heap before anything else, because the model and the island are handed the
    // addresses of its executor and scheduler, which must not move.
    auto parts = std::make_unique<ApplicationComposition>();
    Executor& workers = WorkerPool::shared();

    parts->staging = std::make_shared<StagingWorkspaceService>(
        StagingWorkspaceManager::defaultRoot(settings.applicationID), StagingGarbageCollector::standard(),
        workers, parts->scheduler);

    AppState::Dependencies dependencies;
    dependencies.services = std::make_shared<StandardAppServices>();
    dependencies.engines = Engines::makeDefault();
    dependencies.staging = parts->staging;
    dependencies.preferencesStore = std::make_shared<StoredPreferences>(
        PreferencesStore(std::make_shared<FileKeyValueStore>(FileKeyValueStore::defaultFolder()),
                         PreferencesStore::kDefaultKey, workers));
    dependencies.files = std::make_shared<PooledFileWork>(workers);
    dependencies.feedback =
        std::make_shared<Feedback>(std::make_shared<NullHapticPerformer>(), makeSoundPlayer());
    dependencies.clipboard = makeTextClipboard();
    // Plain pointers into the composition: both members are declared before the model, so they
    // outlive it.
    dependencies.mainExecutor = &parts->main;
    dependencies.scheduler = &parts->scheduler;
    parts->state = std::make_unique<AppState>(std::move(dependencies));

    IslandComposition::Settings island;
    island.services.applicationID = QString::fromStdString(settings.applicationID);
    island.services.displayName = QStringLiteral("Quillory");
    island.services.executable = QCoreApplication::applicationFilePath().toStdString();
    island.makeRoot = std::move(settings.makeRoot);
    island.installOwnDragHook = std::move(settings.installOwnDragHook);
    // Dereferences the model, so this must follow its creation.
    parts->island =
        IslandComposition::make(*parts->state, parts->main, workers, parts->scheduler, std::move(island));
    return parts;
}

} // namespace quillory::island::harness
