// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApplicationShell.h"

#include "AppIdentity.h"
#include "AppState.h"
#include "BackgroundPriority.h"
#include "Controller/IslandApplication.h"
#include "DropAcceptance.h"
#include "GnomeShellExtensionCheck.h"
#include "GnomeShellTriggerPlatform.h"
#include "KeyValueStore.h"
#include "MainThreadExecutor.h"
#include "MainThreadScheduler.h"
#include "PreferencesRecovery.h"
#include "PreferencesStore.h"
#include "QueuedStagingWorkspace.h"
#include "ShellTexts.h"
#include "Toolkit/Animator.h"
#include "TopBarMenu.h"
#include "TrayIconController.h"
#include "TriggerPause.h"
#include "Views/DragOutSourceView.h"
#include "Views/IslandRootView.h"
#include "WindowPresenter.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>

namespace quillory::shell {
namespace {

// Long enough to read the note on where Quillory is twice.
constexpr std::chrono::milliseconds kWhereQuilloryIsDuration{12000};

// The staging workspace with its garbage collection moved to a background-priority pool thread: the sweep
// walks and deletes old folders, so it takes the disk and the processor only when nothing else wants them. It
// works on the workspace's own lock, beside the serial queue of everything else.
class BackgroundSweepStaging final : public StagingWorkspace {
public:
    explicit BackgroundSweepStaging(std::shared_ptr<QueuedStagingWorkspace> service)
        : service_(std::move(service)) {}

    [[nodiscard]] std::filesystem::path root() const override { return service_->root(); }
    void makeSessionDirectory(Completion<std::filesystem::path> done) override {
        service_->makeSessionDirectory(std::move(done));
    }
    void touch(const std::filesystem::path& session) override { service_->touch(session); }
    void setPinned(bool pinned, const std::filesystem::path& session) override {
        service_->setPinned(pinned, session);
    }
    void protect(const std::filesystem::path& folder) override { service_->protect(folder); }
    void unprotect(const std::filesystem::path& folder) override { service_->unprotect(folder); }
    void release(const std::filesystem::path& session, bool deferForDrag,
                 std::function<void()> done) override {
        service_->release(session, deferForDrag, std::move(done));
    }
    void collectGarbage(Date now, Completion<std::vector<std::filesystem::path>> done) override {
        postAtBackgroundPriority(ThreadPool::shared(), [service = service_, now, done = std::move(done)] {
            std::vector<std::filesystem::path> removed = service->blocking().collectGarbage(now);
            if (done) {
                done(Outcome<std::vector<std::filesystem::path>>(std::in_place_index<0>, std::move(removed)));
            }
        });
    }
    void removeAbandonedWorkFolders(Completion<std::vector<std::filesystem::path>> done) override {
        service_->removeAbandonedWorkFolders(std::move(done));
    }

private:
    std::shared_ptr<QueuedStagingWorkspace> service_;
};

} // namespace

ApplicationShell::ApplicationShell(Settings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)),
      stagingTimers_(std::make_unique<MainThreadScheduler>()) {
    Executor& pool = ThreadPool::shared();

    // A record that can't be read starts the defaults; the copy keeps what the user had.
    auto store = std::make_shared<FileKeyValueStore>(FileKeyValueStore::defaultFolder());
    (void)keepUnreadablePreferences(*store, PreferencesStore::kDefaultKey, std::chrono::system_clock::now());

    island::IslandApplication::Settings application;
    application.platform = settings_.platform;
    application.applicationID = settings_.applicationID;
    application.preferences =
        std::make_shared<StoredPreferences>(PreferencesStore(store, PreferencesStore::kDefaultKey, pool));
    application.staging = std::make_shared<BackgroundSweepStaging>(std::make_shared<QueuedStagingWorkspace>(
        BlockingStagingWorkspace::defaultRoot(settings_.applicationID), StagingGarbageCollector::standard(),
        pool, *stagingTimers_));
    application_ = std::make_unique<island::IslandApplication>(std::move(application));
    state_ = &application_->state();

    IslandPlatformServices& platform = application_->services();

    WindowPresenter::Environment environment;
    environment.autostart = platform.autostart.get();
    environment.version = settings_.version;
    environment.quit = settings_.quit;
    environment.pool = &pool;
    environment.sampleDragSource = [this](const std::filesystem::path& sample, QWidget* parent) -> QWidget* {
        auto* source = new island::DragOutSourceView(application_->viewServices(), parent);
        source->setURLs({sample});
        return source;
    };
    if (settings_.platform == PlatformChoice::desktop) {
        gnomeShellExtension_ = std::make_unique<GnomeShellExtensionWatch>(QDBusConnection::sessionBus(),
                                                                          currentGnomeSessionFacts());
        environment.gnomeShellExtension = gnomeShellExtension_.get();
    }
    windows_ = std::make_unique<WindowPresenter>(*state_, std::move(environment));
    windows_->summonIsland = [this] { application_->controller().showAtPointer(); };
    application_->controller().setKeepClear(
        [this] { return windows_ ? windows_->islandKeepClearAreas() : std::vector<QRect>{}; });

    TrayIconController::Actions actions;
    actions.showIsland = [this] { application_->controller().showAtPointer(); };
    actions.quit = settings_.quit;
    trayIcon_ = std::make_unique<TrayIconController>(*state_, *windows_, std::move(actions));
    if (auto* gnome = dynamic_cast<gnome::GnomeShellTriggerPlatform*>(&application_->triggers())) {
        connectTopBarMenu(*trayIcon_, gnome->service());
    }

    // Without a tray icon (a plain X11 session without a tray, GNOME without the extension) nothing on screen
    // says where Quillory went once the lesson is over: the island says it once.
    windows_->lessonFinished = [this] {
        const bool topBar =
            dynamic_cast<gnome::GnomeShellTriggerPlatform*>(&application_->triggers()) != nullptr &&
            gnomeShellExtension_ && gnomeShellExtension_->notice() == GnomeShellExtensionNotice::none;
        if (QSystemTrayIcon::isSystemTrayAvailable() || topBar) {
            return;
        }
        state_->showBanner(texts::whereQuilloryIs(state_->preferences().globalHotkeyEnabled).toStdString(),
                           IslandBanner::Style::info, kWhereQuilloryIsDuration);
        application_->controller().showAtPointer();
    };

    pauseWatcher_ = std::make_unique<PauseExpiryWatcher>(*state_, makeWallClockAlarm(),
                                                         [] { return std::chrono::system_clock::now(); });
}

ApplicationShell::~ApplicationShell() {
    pauseWatcher_.reset();
    trayIcon_.reset();
    windows_.reset();
    gnomeShellExtension_.reset();
    application_.reset();
}

void ApplicationShell::start() {
    // Reduce motion as the desktop asks (unless QUILLORY_REDUCE_MOTION says otherwise), now and when it
    // changes.
    island::MotionSettings::followDesktopSetting();
    application_->start(); // sweeps the staging workspace too, at background priority (above)

    if (!state_->preferences().hasCompletedOnboarding) {
        windows_->showOnboarding();
    }
    requests_.becomeReady([this](const InstanceRequest& request) { handle(request); });
}

void ApplicationShell::deliver(const InstanceRequest& request, std::function<void()> answer) {
    requests_.deliver(request, std::move(answer));
}

void ApplicationShell::closeMainExecutor() {
    static_cast<MainThreadExecutor&>(application_->mainExecutor()).close();
}

void ApplicationShell::handle(const InstanceRequest& request) {
    switch (request.kind) {
    case InstanceRequest::Kind::open: {
        // One file at a time, each with its own cue. A request comes from another process: its files pass
        // the rule a drop's files pass, and what is no longer there (or never was) is skipped.
        const std::vector<std::filesystem::path> files = usableLocalFiles(request.files);
        for (const std::filesystem::path& file : files) {
            state_->addToShelf({file});
        }
        // The files are shown where they went: the island opens by the pointer with its shelf.
        if (!files.empty()) {
            application_->controller().showAtPointer();
        }
        break;
    }
    case InstanceRequest::Kind::reopen:
        windows_->showSettings();
        break;
    case InstanceRequest::Kind::showIsland:
        // A key the desktop binds to `quillory --show-island` works as the hot key does.
        application_->controller().triggers().hotKeyPressed();
        break;
    case InstanceRequest::Kind::ping:
        break;
    }
}

} // namespace quillory::shell
