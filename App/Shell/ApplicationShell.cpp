// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApplicationShell.h"

#include "AppIdentity.h"
#include "AppState.h"
#include "BackgroundPriority.h"
#include "ClipboardText.h"
#include "DragOutSourceView.h"
#include "IslandBackground.h"
#include "IslandComposition.h"
#include "IslandRootView.h"
#include "IslandViewAdapters.h"
#include "KeyValueStore.h"
#include "MainThreadExecutor.h"
#include "MainThreadScheduler.h"
#include "PreferencesRecovery.h"
#include "PreferencesStore.h"
#include "SoundCuePlayer.h"
#include "StagingWorkspaceService.h"
#include "StatusItemController.h"
#include "TriggerPause.h"
#include "WindowPresenter.h"

#include <QCoreApplication>

namespace quillory::shell {

ApplicationShell::ApplicationShell(Settings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), mainContext_(std::make_unique<QObject>()) {
    main_ = std::make_unique<MainThreadExecutor>(mainContext_.get());
    scheduler_ = std::make_unique<MainThreadScheduler>();
    Executor& workers = WorkerPool::shared();

    staging_ = std::make_shared<StagingWorkspaceService>(
        StagingWorkspaceManager::defaultRoot(settings_.applicationID), StagingGarbageCollector::standard(),
        workers, *scheduler_);

    // A record that can't be read starts the defaults; the copy keeps what the user had.
    auto store = std::make_shared<FileKeyValueStore>(FileKeyValueStore::defaultFolder());
    (void)keepUnreadablePreferences(*store, PreferencesStore::kDefaultKey, std::chrono::system_clock::now());

    AppState::Dependencies dependencies;
    dependencies.services = std::make_shared<StandardAppServices>();
    dependencies.engines = Engines::makeDefault();
    dependencies.staging = staging_;
    dependencies.preferencesStore =
        std::make_shared<StoredPreferences>(PreferencesStore(store, PreferencesStore::kDefaultKey, workers));
    dependencies.files = std::make_shared<PooledFileWork>(workers);
    dependencies.feedback =
        std::make_shared<Feedback>(std::make_shared<NullHapticPerformer>(), makeSoundPlayer());
    dependencies.clipboard = makeTextClipboard();
    dependencies.mainExecutor = main_.get();
    dependencies.workers = &workers;
    dependencies.scheduler = scheduler_.get();
    state_ = std::make_unique<AppState>(std::move(dependencies));

    island::IslandComposition::Settings island;
    island.services.applicationID = QString::fromStdString(settings_.applicationID);
    island.services.displayName = QString::fromLatin1(kApplicationName);
    island.services.executable = settings_.executable;
    // The root view and its registry live with the panel that the controller makes on first use.
    island.makeRoot = [this](const island::IslandRootContext& context) {
        auto* registry = new island::DropTargetRegistry();
        island::IslandViewServices services{thumbnails_.get(), outputs_.get(), dragOut_.get()};
        auto* view = new island::IslandRootView(context.state, context.presentation, *registry, services);
        view->onClose = context.onClose;
        view->onExpand = context.onExpand;
        QObject::connect(view, &QObject::destroyed, [registry] { delete registry; });
        view->setTranslucent(island::compositorRunning());
        if (!view->isTranslucent()) {
            // An opaque window is cut to the island's outline.
            QObject::connect(view, &island::IslandRootView::shapeChanged, view, [view] {
                QWidget* window = view->window();
                if (window != view) {
                    window->setMask(view->shapeRegion().translated(view->mapTo(window, QPoint())));
                }
            });
        }
        return island::IslandRoot{view, [view, registry](QPointF point) {
                                      view->reportDropFramesNow();
                                      return registry->target(point);
                                  }};
    };
    island.installOwnDragHook = [this](island::IslandController::OwnDragHandler handler) {
        island::DragOutSourceView::setSessionHook(
            [this, handler = std::move(handler)](island::DragSessionPhase phase, QPoint global) {
                const Point point = island_->triggers().screens().space().fromTopDown(QPointF(global));
                handler(static_cast<island::IslandController::OwnDragPhase>(phase), point);
            });
    };
    island_ = island::IslandComposition::make(*state_, *main_, workers, *scheduler_, std::move(island));

    IslandPlatformServices& platform = island_->services();
    thumbnails_ = std::make_unique<LoaderThumbnails>(*platform.thumbnails);
    outputs_ = std::make_unique<DesktopOutputActions>(*platform.clipboard, *platform.reveal);
    dragOut_ = std::make_unique<DesktopDragOut>(*platform.thumbnails);

    WindowPresenter::Environment environment;
    environment.loginItem = platform.loginItem.get();
    environment.version = settings_.version;
    environment.quit = settings_.quit;
    environment.worker = &workers;
    environment.sampleDragSource = [this](const std::filesystem::path& sample, QWidget* parent) -> QWidget* {
        auto* source = new island::DragOutSourceView(
            island::IslandViewServices{thumbnails_.get(), outputs_.get(), dragOut_.get()}, parent);
        source->setURLs({sample});
        return source;
    };
    windows_ = std::make_unique<WindowPresenter>(*state_, std::move(environment));
    windows_->summonIsland = [this] { island_->controller().showAtPointer(); };

    StatusItemController::Actions actions;
    actions.showIsland = [this] { island_->controller().showAtPointer(); };
    actions.quit = settings_.quit;
    statusItem_ = std::make_unique<StatusItemController>(*state_, *windows_, std::move(actions));

    pauseWatcher_ = std::make_unique<PauseExpiryWatcher>(*state_, makeWallClockAlarm(),
                                                         [] { return std::chrono::system_clock::now(); });
}

ApplicationShell::~ApplicationShell() {
    island::DragOutSourceView::setSessionHook({});
    pauseWatcher_.reset();
    statusItem_.reset();
    windows_.reset();
    island_.reset();
    state_.reset();
}

void ApplicationShell::start() {
    island_->start();

    // The sweep walks and deletes old folders: at background priority, on the workspace's own lock.
    const std::shared_ptr<StagingWorkspaceService> staging = staging_;
    postAtBackgroundPriority(WorkerPool::shared(), [staging] {
        (void)staging->manager().collectGarbage(std::chrono::system_clock::now());
    });

    if (!state_->preferences().hasCompletedOnboarding) {
        windows_->showOnboarding();
    }
    requests_.becomeReady([this](const InstanceRequest& request) { handle(request); });
    emit started();
}

void ApplicationShell::deliver(const InstanceRequest& request, std::function<void()> answer) {
    requests_.deliver(request, std::move(answer));
}

void ApplicationShell::closeMainExecutor() {
    main_->close();
}

void ApplicationShell::handle(const InstanceRequest& request) {
    switch (request.kind) {
    case InstanceRequest::Kind::open:
        // One file at a time, each with its own cue; what is no longer there (or never was) is skipped.
        for (const std::filesystem::path& file : existingFiles(request.files)) {
            state_->addToShelf({file});
        }
        break;
    case InstanceRequest::Kind::reopen:
        windows_->showSettings();
        break;
    case InstanceRequest::Kind::ping:
        break;
    }
}

} // namespace quillory::shell
