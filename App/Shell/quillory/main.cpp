// SPDX-License-Identifier: GPL-3.0-or-later
// The `quillory` program: a tray utility without a main window. One instance runs per desktop session; a
// later launch hands its files (for the shelf), a reopen (the settings) or --show-island to it and ends.
//
//   quillory [FILE...]
//   quillory --show-island      for a key the desktop binds (sway: bindsym Ctrl+Shift+d exec quillory --show-island)
#include "AppIdentity.h"
#include "ApplicationShell.h"
#include "PlatformChoice.h"
#include "ProcessShutdown.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"
#include "TrayIconController.h"

#include <QApplication>
#include <QDir>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#ifndef QUILLORY_VERSION
#define QUILLORY_VERSION ""
#endif

namespace {

// The island watches drags and places windows over the whole X11 screen: without an X server (a Wayland
// session without XWayland, a console, ssh without forwarding) there is nothing to run on.
bool x11DisplayAvailable() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return false;
    }
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool ok = connection != nullptr && xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return ok;
}

// The program's own options; everything else names files.
bool isHelpOption(const char* argument) {
    const std::string_view text(argument);
    return text == "-h" || text == "--help";
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (isHelpOption(argv[i])) {
            std::printf(
                "Usage: %s [FILE...]\n       %s --show-island\nStarts Quillory in the system tray, or puts "
                "FILEs on the shelf of the Quillory that runs already.\n--show-island shows the island, or "
                "puts it away, as the hot key does: bind it to a key where the desktop binds keys itself "
                "(sway: bindsym).\n",
                quillory::shell::kExecutableName, quillory::shell::kExecutableName);
            return 0;
        }
    }
    // `--show-island` is what a key the desktop binds runs: with an instance running, it is handed over at once,
    // before any of the start-up below (a whole GUI application's) would delay the island.
    if (argc == 2 && std::string_view(argv[1]) == quillory::shell::kShowIslandOption &&
        quillory::shell::SingleInstance::sendAndWait(quillory::shell::SingleInstance::defaultSocketPath(),
                                                     {quillory::shell::InstanceRequest::Kind::showIsland, {}},
                                                     5000)) {
        return 0;
    }
    // Tests render offscreen; everywhere else the island needs X11 (XWayland included), never Wayland.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform != "offscreen") {
        if (!x11DisplayAvailable()) {
            std::fprintf(stderr,
                         "quillory: no X11 display to run on (DISPLAY is %s); start it inside an X11 or "
                         "XWayland desktop session, e.g. DISPLAY=:0 quillory\n",
                         std::getenv("DISPLAY") != nullptr && *std::getenv("DISPLAY") != '\0'
                             ? "not reachable"
                             : "not set");
            return 2;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

    QApplication::setApplicationName(QString::fromLatin1(quillory::shell::kApplicationName));
    QApplication::setOrganizationName(QString::fromLatin1(quillory::shell::kOrganizationName));
    QApplication::setDesktopFileName(QString::fromLatin1(quillory::shell::kApplicationID));
    QApplication::setApplicationVersion(QStringLiteral(QUILLORY_VERSION));
    QApplication application(argc, argv);
    // Closing the settings or the onboarding leaves the application running in the tray.
    application.setQuitOnLastWindowClosed(false);
    application.setWindowIcon(quillory::shell::TrayIconController::makeIcon(false));

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const quillory::shell::InstanceRequest launch =
        quillory::shell::requestFromArguments(arguments, QDir::currentPath());

    quillory::shell::SingleInstance instance(quillory::shell::SingleInstance::defaultSocketPath());
    switch (instance.claim(launch)) {
    case quillory::shell::SingleInstance::Role::handedOver:
        return 0;
    case quillory::shell::SingleInstance::Role::failed:
        // Still useful on its own; later launches just can't reach it.
        std::fprintf(stderr,
                     "quillory: could not listen on %s; other launches will start their own Quillory\n",
                     qPrintable(instance.socketPath()));
        break;
    case quillory::shell::SingleInstance::Role::primary:
        break;
    }

    quillory::shell::ApplicationShell::Settings settings;
    // The one place the platform choice is read; tests start the program with the null one.
    settings.platform = quillory::platformChoiceFromEnvironment();
    settings.applicationID = quillory::shell::kApplicationID;
    settings.executable = QCoreApplication::applicationFilePath().toStdString();
    settings.version = QStringLiteral(QUILLORY_VERSION);
    settings.quit = [] { QCoreApplication::quit(); };
    // A logout's SIGTERM and a terminal's Ctrl+C quit exactly as the menu does.
    const quillory::shell::TerminationSignals terminationSignals(settings.quit);
    quillory::shell::ApplicationShell shell(std::move(settings));
    QObject::connect(&instance, &quillory::shell::SingleInstance::requestReceived, &shell,
                     [&shell](const quillory::shell::InstanceRequest& request,
                              const std::function<void()>& answer) { shell.deliver(request, answer); });
    // This launch's own files reach the shelf once the island exists, like those of later launches; a
    // --show-island that started the application shows the island then.
    if (launch.kind == quillory::shell::InstanceRequest::Kind::open ||
        launch.kind == quillory::shell::InstanceRequest::Kind::showIsland) {
        shell.deliver(launch);
    }
    shell.start();

    const int status = application.exec();
    shell.closeMainExecutor();
    // Ends the shared pool, which ends the engine worker at once (its calls are cancelled and what they
    // left in staging is removed). No engine body runs in this process, so the pool's threads end in time
    // and the program returns normally.
    return quillory::finishProcess(status);
}
