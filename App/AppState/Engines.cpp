// SPDX-License-Identifier: GPL-3.0-or-later
#include "Engines.h"

#include "EngineWorkerClient.h"
#include "RenameApplier.h"
#include "RenameUndoManager.h"
#include "WorkerEngines.h"

namespace quillory {

namespace {
// The renames in place that can be undone.
constexpr int kUndoCapacity = 200;
} // namespace

// The proxies built here share one client, so cutout, compression, beautifying, renaming and the
// optional picture engine go through the same worker.
Engines Engines::makeDefault(const std::filesystem::path& stagingRoot,
                             std::shared_ptr<PictureProviding>* pictures) {
    auto client = std::make_shared<EngineWorkerClient>(EngineWorkerClient::standard(stagingRoot));
    // A caller that passes null gets no picture proxy; otherwise its pointer is overwritten.
    if (pictures != nullptr) {
        *pictures = makeWorkerPictures(client);
    }
    return Engines{
        makeWorkerCutout(client),
        makeWorkerCompressor(client),
        makeWorkerBeautifier(client),
        makeWorkerSmartRename(client, RenameApplier(std::make_shared<RenameUndoManager>(kUndoCapacity))),
    };
}

std::shared_ptr<PictureProviding> Engines::makeDefaultPictures(const std::filesystem::path& stagingRoot) {
    // The client made here is held by this picture engine alone, so two calls give two separate
    // clients.
    return makeWorkerPictures(
        std::make_shared<EngineWorkerClient>(EngineWorkerClient::standard(stagingRoot)));
}

} // namespace quillory
