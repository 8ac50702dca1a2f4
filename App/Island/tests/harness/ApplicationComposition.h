// SPDX-License-Identifier: GPL-3.0-or-later
// The application's parts made in start-up order: executors and timers on the GUI thread, the staging
// workspace, the engines, the preferences, the model, and the island (trigger platform, desktop services,
// controller). The island harness runs exactly this; the application adds its status item, settings and
// onboarding windows on top.
#pragma once

#include "AppState.h"
#include "IslandComposition.h"
#include "MainThreadExecutor.h"
#include "MainThreadScheduler.h"

#include <QObject>

#include <memory>

namespace quillory::island::harness {

struct ApplicationComposition {
    // Destroyed in reverse: the island first, then the model, then what the model uses.
    QObject mainContext;
    MainThreadExecutor main{&mainContext};
    MainThreadScheduler scheduler;
    std::shared_ptr<StagingWorkspace> staging;
    std::unique_ptr<AppState> state;
    std::unique_ptr<IslandComposition> island;

    ~ApplicationComposition();
};

struct CompositionSettings {
    std::string applicationID = "app.quillory.Quillory"; // names the staging folder and the autostart entry
    IslandRootFactory makeRoot;
    std::function<void(IslandController::OwnDragHandler)> installOwnDragHook;
};

// Needs the QApplication. Nothing is started: call island->start() (and a first garbage collection) after.
[[nodiscard]] std::unique_ptr<ApplicationComposition> composeApplication(CompositionSettings settings);

} // namespace quillory::island::harness
