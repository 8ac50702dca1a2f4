// SPDX-License-Identifier: GPL-3.0-or-later
#include "Controller/IslandApplication.h"

#include "Toolkit/CompositorWatch.h"
#include "Windows/OpaqueToolTips.h"

#include <QApplication>

#include "Views/DragOutSourceView.h"
#include "Toolkit/IslandBackground.h"
#include "Toolkit/IslandMetrics.h"
#include "Views/IslandRootView.h"
#include "Views/IslandViewServices.h"
#include "Windows/NonActivatingPanel.h"

#include "ClipboardText.h"
#include "DragOutMimeData.h"
#include "DragPixmap.h"
#include "FileClipboard.h"
#include "FileRevealing.h"
#include "FileTypeIcon.h"
#include "PreferencesStore.h"
#include "SoundCuePlayer.h"
#include "StagingFileHold.h"
#include "QueuedStagingWorkspace.h"
#include "ThumbnailLoader.h"

#include <QCoreApplication>

namespace quillory::island {

namespace {

// Owns the loader's ticket, so the ticket lives exactly as long as the view keeps the request.
class LoaderRequest final : public ThumbnailRequest {
public:
    explicit LoaderRequest(ThumbnailTicket ticket) : ticket_(std::move(ticket)) {}

private:
    ThumbnailTicket ticket_;
};

} // namespace

// The views' desktop services over the platform's: thumbnails and type icons, the clipboard and file manager
// for outputs, and the data and picture of a drag of results.
struct IslandApplication::ViewServices final : ThumbnailSource, OutputFileActions, DragOutData {
    // Both arguments are kept as references, so they have to outlive every call made through this
    // object.
    ViewServices(IslandPlatformServices& platform, Executor& main) : platform_(platform), main_(main) {}

    // Without a thumbnail service the result is null and done is dropped uncalled, so a caller
    // cannot count on the completion to learn that no picture will come.
    std::unique_ptr<ThumbnailRequest> load(const std::filesystem::path& path, int maxEdge,
                                           Completion done) override {
        if (!platform_.thumbnails) {
            return nullptr;
        }
        return std::make_unique<LoaderRequest>(platform_.thumbnails->load(path, maxEdge, std::move(done)));
    }
    std::optional<QImage> cached(const std::filesystem::path& path, int maxEdge) const override {
        return platform_.thumbnails ? platform_.thumbnails->cached(path, maxEdge) : std::nullopt;
    }
    QPixmap icon(const std::filesystem::path& path, int side, qreal devicePixelRatio) const override {
        return fileTypeIcon(path, side, devicePixelRatio);
    }

    void copyOutputs(const std::vector<std::filesystem::path>& outputs) override {
        if (platform_.clipboard) {
            platform_.clipboard->copyOutputs(outputs);
        }
    }
    void revealOutputs(const std::vector<std::filesystem::path>& outputs) override {
        if (platform_.reveal) {
            platform_.reveal->revealOutputs(outputs);
        }
    }

    // The data is handed to dragOutSelection, where there is one, before the caller gets it. The
    // object is returned as a raw pointer and not deleted here, so it is the caller's to pass on
    // or release.
    QMimeData* mimeData(const std::vector<std::filesystem::path>& urls) override {
        auto* data = new DragOutMimeData(urls, platform_.pictures, main_);
        if (platform_.dragOutSelection) {
            platform_.dragOutSelection->serve(data);
        }
        return data;
    }
    // Thumbnails are looked up in the cache only, at kPictureEdge. No load is started, so the
    // start of a drag does not wait for pictures to be made.
    DragPicture picture(const std::vector<std::filesystem::path>& urls, qreal devicePixelRatio) override {
        const DragPixmap composed = composeDragPixmap(
            urls, [this](const std::filesystem::path& path) { return cached(path, dragOut::kPictureEdge); },
            devicePixelRatio);
        return DragPicture{composed.pixmap, composed.hotSpot};
    }

    // The same object fills all three roles, so the returned pointers are valid only while this
    // ViewServices exists.
    [[nodiscard]] IslandViewServices services() { return IslandViewServices{this, this, this}; }

private:
    IslandPlatformServices& platform_;
    Executor& main_;
};

// The order of the steps follows what each part needs: the staging workspace first, because the
// engines and pictures are given its root, then the app state, then the island, which takes the
// state by reference, and last the view services, which refer to the island's platform services.
IslandApplication::IslandApplication(Settings settings) {
    Executor& pool = ThreadPool::shared();

    staging_ = settings.staging;
    if (!staging_) {
        staging_ = std::make_shared<QueuedStagingWorkspace>(
            BlockingStagingWorkspace::defaultRoot(settings.applicationID),
            StagingGarbageCollector::standard(), pool, scheduler_);
    }
    AppState::Dependencies dependencies;
    dependencies.services = std::make_shared<StandardAppServices>();
    // The pictures come from the engines' worker; with engines of the caller's, from a worker of their own.
    std::shared_ptr<PictureProviding> pictures;
    // Either branch leaves pictures ready for the island's drag and clipboard services further
    // down. Engines passed in by the caller are moved out of settings, so settings.engines must
    // not be read after this.
    if (settings.engines) {
        dependencies.engines = std::move(*settings.engines);
        pictures = Engines::makeDefaultPictures(staging_->root());
    } else {
        dependencies.engines = Engines::makeDefault(staging_->root(), &pictures);
    }
    dependencies.staging = staging_;
    dependencies.preferencesStore = settings.preferences;
    // The file-backed store is built only when the caller gave none, so a run with its own
    // preferences does not go through the default folder here.
    if (!dependencies.preferencesStore) {
        dependencies.preferencesStore = std::make_shared<StoredPreferences>(
            PreferencesStore(std::make_shared<FileKeyValueStore>(FileKeyValueStore::defaultFolder()),
                             PreferencesStore::kDefaultKey, pool));
    }
    dependencies.files = std::make_shared<PooledFileWork>(pool);
    dependencies.feedback = std::make_shared<Feedback>(makeSoundPlayer(settings.platform));
    dependencies.clipboard = makeTextClipboard(settings.platform);
    dependencies.mainExecutor = &main_;
    dependencies.pool = &pool;
    dependencies.scheduler = &scheduler_;
    // dependencies is moved from here and must not be used afterwards; the island is set up from
    // settings, the members and the local pictures pointer instead.
    state_ = std::make_unique<AppState>(std::move(dependencies));

    IslandComposition::Settings island;
    island.services.platform = settings.platform;
    island.services.applicationID = QString::fromStdString(settings.applicationID);
    island.services.displayName = QStringLiteral("Quillory");
    island.services.executable = QCoreApplication::applicationFilePath().toStdString();
    island.services.pictures = std::move(pictures);
    // A copy on the clipboard keeps its files while the clipboard offers them.
    island.services.holdFiles = [staging = std::weak_ptr<StagingWorkspace>(staging_)](
                                    const std::vector<std::filesystem::path>& files) {
        // The callback holds the workspace weakly, so a hold function that outlives this object
        // does not keep the workspace alive. Once it is gone, lock() gives null and
        // holdStagingFiles receives that null.
        return holdStagingFiles(staging.lock(), files);
    };
    island.makeRoot = std::move(settings.makeRoot);
    if (!island.makeRoot) {
        // The factory runs when the island's window is first made, by then the view services exist.
        island.makeRoot = [this](const IslandRootContext& context) {
            auto* view =
                new IslandRootView(context.state, context.presentation, registry_, viewServices_->services());
            view->onClose = context.onClose;
            view->onExpand = context.onExpand;
            // The connection below only reacts to later changes, so the present state has to be
            // applied once by hand.
            view->setTranslucent(compositorRunning());
            // A compositor that starts or quits while Quillory runs changes the material too.
            QObject::connect(&CompositorWatch::instance(), &CompositorWatch::runningChanged, view,
                             [view](bool running) { view->setTranslucent(running); });
            IslandTheme::instance().setBlurBehind(blurBehindAvailable());
            // root_ is a QPointer and turns null by itself when the view is destroyed, which is
            // what lets rootView() report that there is no window.
            root_ = view;
            // Both lookups go through this to the registry at the time of the call, so they see
            // the frames of the latest layout and not those present when the root was made.
            return IslandRoot{view, [this](QPointF point) { return registry_.target(point); },
                              [this](DropActionKind bubble) { return registry_.pillsFrame(bubble); }};
        };
    }
    // Drags of the island's own results report through the drag-out source's hook, with the pointer in the
    // trigger platform's coordinates.
    island.installOwnDragHook = [this](IslandController::OwnDragHandler handler) {
        // The hook is set on the class and not on one view, and it captures this, so it has to be
        // removed before the island goes; the destructor does so first.
        DragOutSourceView::setSessionHook([this, handler](DragSessionPhase phase, QPoint global) {
            // The phase is converted by its number, so DragSessionPhase and OwnDragPhase must keep
            // the same values for the same phases.
            handler(static_cast<IslandController::OwnDragPhase>(phase),
                    triggers().screens().space().fromTopDown(QPointF(global)));
        });
    };
    island_ = IslandComposition::make(*state_, main_, pool, scheduler_, std::move(island));
    // This can only follow the line above, since it needs island_->services(). The root factory
    // dereferences viewServices_, so it must not run while IslandComposition::make() is still
    // working, when the pointer is null.
    viewServices_ = std::make_unique<ViewServices>(island_->services(), main_);
}

// The drag hook goes first because it reaches the triggers through island_. The island is then
// released before the state it was given by reference. Resetting both here, and not leaving it to
// member order, means root_, viewServices_ and registry_ still exist while they are torn down.
IslandApplication::~IslandApplication() {
    DragOutSourceView::setSessionHook({});
    island_.reset();
    state_.reset();
}

// The result points into viewServices_, so it must not be used after this application object is
// destroyed.
IslandViewServices IslandApplication::viewServices() {
    return viewServices_->services();
}

void IslandApplication::start() {
    if (started_) {
        return;
    }
    // Set before the work begins, so a call to start() made from within the steps below returns at
    // once.
    started_ = true;
    // Once for the application: the island's tooltips (and every other) stay readable under compositors.
    static auto* const opaqueToolTips = new OpaqueToolTips(qApp);
    (void)opaqueToolTips;
    island_->start();
    state_->sweepStagingSessions();
}

} // namespace quillory::island
