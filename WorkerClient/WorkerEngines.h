// SPDX-License-Identifier: GPL-3.0-or-later
// The application's engines: each interface of EngineProtocols.h as a proxy that sends its calls to the
// engine worker through one shared client. The app state and the views hold these exactly as they held the
// engines themselves. Renaming is split: name proposals and text reading happen in the worker, while
// applying a name and undoing a rename in place (file-system work on the user's folders) stay in the
// application.
#pragma once

#include "EngineProtocols.h"
#include "EngineWorkerClient.h"
#include "RenameApplier.h"

#include <memory>

namespace quillory {

[[nodiscard]] std::shared_ptr<CutoutProcessing> makeWorkerCutout(std::shared_ptr<EngineWorkerClient> client);
[[nodiscard]] std::shared_ptr<MediaCompressing>
makeWorkerCompressor(std::shared_ptr<EngineWorkerClient> client);
[[nodiscard]] std::shared_ptr<ImageBeautifying>
makeWorkerBeautifier(std::shared_ptr<EngineWorkerClient> client);
// Pictures of files, picture data for other programs and dropped pictures, decoded and encoded in the worker.
[[nodiscard]] std::shared_ptr<PictureProviding>
makeWorkerPictures(std::shared_ptr<EngineWorkerClient> client);
// `local` applies names and undoes renames in this process.
[[nodiscard]] std::shared_ptr<SmartRenameWorkflow>
makeWorkerSmartRename(std::shared_ptr<EngineWorkerClient> client, RenameApplier local);

} // namespace quillory
