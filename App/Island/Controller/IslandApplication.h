// SPDX-License-Identifier: GPL-3.0-or-later
// The running application below its shell: executors and timers on the GUI thread, the staging workspace, the
// engines, the preferences, the app state, and the island (trigger platform, desktop services, the
// real root view and the controller). Made in that order and destroyed in reverse.
//
// How main() uses it, after the QApplication exists and the single-instance check has passed:
//
//     QApplication app(argc, argv);
//     QApplication::setQuitOnLastWindowClosed(false);
//     island::IslandApplication::Settings settings;
//     settings.platform = platformChoiceFromEnvironment();   // and own engines, staging or preferences
//     island::IslandApplication quillory(std::move(settings));
//     // ... tray icon, settings and onboarding over quillory.state() and quillory.controller() ...
//     quillory.start();                      // triggers installed, old staging sessions swept
//     return app.exec();                     // `quillory` goes before `app`
//
// Everything here runs on the GUI thread; only the engines and file work go to the thread pool.
#pragma once

#include "Controller/DropTargetRegistry.h"
#include "Controller/IslandComposition.h"
#include "Controller/IslandController.h"
#include "Views/IslandViewServices.h"

#include "AppState.h"
#include "Engines.h"
#include "MainThreadExecutor.h"
#include "MainThreadScheduler.h"
#include "PlatformChoice.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>

namespace quillory::island {

class IslandRootView;

class IslandApplication {
public:
    static constexpr const char* kApplicationID = "app.quillory.Quillory";

    struct Settings {
        // The desktop services or the null ones (sounds, clipboard, triggers, drops, updates), as the
        // program was started.
        PlatformChoice platform = PlatformChoice::desktop;
        // Names the staging folder and the autostart entry.
        std::string applicationID = kApplicationID;
        // Unset: the real engines (Engines::makeDefault(), proxies of the engine worker).
        std::optional<Engines> engines;
        // Unset: the staging workspace under the user's cache folder, collected by the standard policy.
        std::shared_ptr<StagingWorkspace> staging;
        // Unset: the preferences file in the user's configuration folder.
        std::shared_ptr<PreferencesPersistence> preferences;
        // Unset: the island's real root view. (A different content is for tools that drive the island.)
        IslandRootFactory makeRoot;
    };

    // Needs the QApplication. Nothing is started: call start().
    explicit IslandApplication(Settings settings);
    ~IslandApplication();
    IslandApplication(const IslandApplication&) = delete;
    IslandApplication& operator=(const IslandApplication&) = delete;

    // Installs every trigger and sweeps the staging sessions a previous run left (once).
    void start();

    [[nodiscard]] AppState& state() { return *state_; }
    [[nodiscard]] IslandController& controller() { return island_->controller(); }
    [[nodiscard]] TriggerPlatform& triggers() { return island_->triggers(); }
    [[nodiscard]] IslandPlatformServices& services() { return island_->services(); }
    // The views' desktop services (thumbnails, output actions, drag-out data) over the platform's, for any
    // other window that shows island views, e.g. a drag source of its own.
    [[nodiscard]] IslandViewServices viewServices();
    [[nodiscard]] Executor& mainExecutor() { return main_; }
    [[nodiscard]] Scheduler& scheduler() { return scheduler_; }
    // Where the real root view reports its drop targets (island coordinates).
    [[nodiscard]] const DropTargetRegistry& dropTargets() const { return registry_; }
    // The real root view while the island's window exists, else null.
    [[nodiscard]] IslandRootView* rootView() const { return root_; }

private:
    struct ViewServices;

    QObject mainContext_;
    MainThreadExecutor main_{&mainContext_};
    MainThreadScheduler scheduler_;
    std::shared_ptr<StagingWorkspace> staging_;
    std::unique_ptr<AppState> state_;
    DropTargetRegistry registry_;
    std::unique_ptr<ViewServices> viewServices_;
    std::unique_ptr<IslandComposition> island_; // first to go: it uses all of the above
    QPointer<IslandRootView> root_;
    bool started_ = false;
};

} // namespace quillory::island
