// SPDX-License-Identifier: GPL-3.0-or-later
// The island's desktop services, chosen once at start-up: the desktop implementations in an X11 session, the
// null ones (which record what they were asked) on the null platform or when there is no X11 connection.
// Drops still resolve file URIs and raw images on the null platform; only promises and other programs' raw
// picture data need X11. Every picture these services show or hand out comes from the picture engine.
#pragma once

#include "Autostart.h"
#include "DropResolver.h"
#include "FileClipboard.h"
#include "FileRevealing.h"
#include "PlatformChoice.h"
#include "PreviewPresenting.h"
#include "ThumbnailLoader.h"
#include "X11DragOutSelection.h"

#include <QString>

#include <filesystem>
#include <memory>

namespace quillory {

struct IslandPlatformServices {
    std::shared_ptr<PictureProviding> pictures;
    std::unique_ptr<DropResolving> drops;
    std::unique_ptr<FileClipboard> clipboard;
    std::unique_ptr<FileRevealing> reveal;
    std::unique_ptr<Autostart> autostart;
    std::unique_ptr<ThumbnailLoader> thumbnails;
    std::unique_ptr<PreviewPresenting> preview; // uses `thumbnails`; declared after it, so it goes first
    // Answers for drags of results that the desktop carries over to Wayland programs; null without X11.
    std::unique_ptr<X11DragOutSelection> dragOutSelection;
    bool isNull = false;
};

struct PlatformServiceSettings {
    PlatformChoice platform = PlatformChoice::desktop; // as the program was started
    QString applicationID;            // the autostart entry's name, e.g. "app.quillory.Quillory"
    QString displayName;              // the autostart entry's Name
    std::filesystem::path executable; // the installed program (QCoreApplication::applicationFilePath())
    // Decodes and encodes every picture; unset: the picture engine of an engine worker of the services' own.
    std::shared_ptr<PictureProviding> pictures;
    // Holds copied files while the clipboard offers them; unset: nothing is held.
    FileHolder holdFiles;
};

// `main` posts to the GUI thread, `pool` runs file work, `scheduler` times promise waits; all three must
// outlive the services. Needs the GUI application.
[[nodiscard]] IslandPlatformServices makeIslandPlatformServices(const PlatformServiceSettings& settings,
                                                                Executor& main, Executor& pool,
                                                                Scheduler& scheduler);

} // namespace quillory
