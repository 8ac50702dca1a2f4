// SPDX-License-Identifier: GPL-3.0-or-later
// The whole application, made once at start-up: the island's application (executors, staging workspace,
// engines, app state, island) over preferences whose unreadable record was kept aside first and a staging
// workspace that sweeps on a background-priority pool thread; then the window presenter, the tray icon and
// the alarm that ends a pause of the triggers. start() takes reduce motion from the desktop, starts the
// island (which sweeps old staging sessions) and opens the onboarding on first run. Requests of later
// launches (files for the shelf, a reopen) that arrive before the island exists wait and are handled once it
// does.
//
// Destroyed in reverse: the windows and the tray icon, then the island's application.
#pragma once

#include "PlatformChoice.h"
#include "SingleInstance.h"

#include <QObject>

#include <filesystem>
#include <memory>

namespace quillory {
class AppState;
class GnomeShellExtensionWatch;
class MainThreadScheduler;
namespace island {
class IslandApplication;
} // namespace island
} // namespace quillory

namespace quillory::shell {

class PauseExpiryWatcher;
class TrayIconController;
class WindowPresenter;

class ApplicationShell final : public QObject {
    Q_OBJECT
public:
    struct Settings {
        std::string applicationID;        // names the staging folder and the autostart entry
        std::filesystem::path executable; // written into the autostart entry
        QString version;                  // shown in the settings
        std::function<void()> quit;       // the menu's and the settings' "Quit Quillory"
        // The desktop services or the null ones, as the program was started.
        PlatformChoice platform = PlatformChoice::desktop;
    };

    // Needs the QApplication. Nothing is started yet.
    explicit ApplicationShell(Settings settings, QObject* parent = nullptr);
    ~ApplicationShell() override;

    // Starts the island, sweeps the staging workspace, opens the onboarding unless it was completed, then
    // handles the requests that waited.
    void start();

    // A request of a launch (this one's own files included): handled now once started, else later.
    void deliver(const InstanceRequest& request, std::function<void()> answer = {});

    // Stops the main thread's job queue: nothing posted after this runs (quitting).
    void closeMainExecutor();

private:
    void handle(const InstanceRequest& request);

    Settings settings_;
    std::unique_ptr<MainThreadScheduler> stagingTimers_; // the staging workspace's delayed releases
    std::unique_ptr<island::IslandApplication> application_;
    AppState* state_ = nullptr;
    std::unique_ptr<GnomeShellExtensionWatch> gnomeShellExtension_; // null on the null platform
    std::unique_ptr<WindowPresenter> windows_;
    std::unique_ptr<TrayIconController> trayIcon_;
    std::unique_ptr<PauseExpiryWatcher> pauseWatcher_;
    LaunchRequests requests_;
};

} // namespace quillory::shell
