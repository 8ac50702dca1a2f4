// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlatformServices.h"

#include "Engines.h"
#include "PlatformSelection.h"
#include "PreviewPresenter.h"
#include "X11DirectSaveTransport.h"
#include "X11DropDataReader.h"

namespace quillory {

// Builds the island's services in one pass and settles on one of two sets. The picture engine
// comes first because the thumbnails, the drops and the system clipboard share it. The null set
// returns early and leaves dragOutSelection null; the desktop set also gets the X11 helpers.
IslandPlatformServices makeIslandPlatformServices(const PlatformServiceSettings& settings, Executor& main,
                                                  Executor& pool, Scheduler& scheduler) {
    IslandPlatformServices services;
    // Without a picture engine of the application's: one of its own worker, writing only to temporary files.
    services.pictures = settings.pictures ? settings.pictures : Engines::makeDefaultPictures({});
    services.thumbnails = std::make_unique<ThumbnailLoader>(main, pool, services.pictures);
    // A desktop choice without an X11 connection ends up here as well, and isNull tells callers
    // which set they got.
    services.isNull = settings.platform == PlatformChoice::null || !hasX11Connection();
    if (services.isNull) {
        // The two null entries are the direct-save transport and the drop data reader, which need
        // X11.
        services.drops = std::make_unique<DropResolver>(
            DropResolver::Services{nullptr, nullptr, services.pictures}, pool, main, scheduler);
        services.clipboard = std::make_unique<RecordingFileClipboard>();
        services.reveal = std::make_unique<RecordingFileRevealer>();
        services.autostart = std::make_unique<NullAutostart>();
        services.preview = std::make_unique<NullPreviewPresenter>();
        return services;
    }
    services.drops = std::make_unique<DropResolver>(
        DropResolver::Services{std::make_unique<X11DirectSaveTransport>(),
                               std::make_unique<X11DropDataReader>(pool), services.pictures},
        pool, main, scheduler);
    services.clipboard = std::make_unique<SystemFileClipboard>(services.pictures, main, settings.holdFiles);
    services.reveal = std::make_unique<DesktopFileRevealer>(QDBusConnection::sessionBus());
    services.autostart = std::make_unique<XdgAutostart>(settings.applicationID, settings.displayName,
                                                        settings.executable);
    // Keeps a reference to the loader itself, which lives on the heap, so moving the returned
    // struct doesn't invalidate it.
    services.preview = std::make_unique<PreviewPresenter>(*services.thumbnails);
    services.dragOutSelection = std::make_unique<X11DragOutSelection>();
    return services;
}

} // namespace quillory
