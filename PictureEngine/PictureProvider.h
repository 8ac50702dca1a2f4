// SPDX-License-Identifier: GPL-3.0-or-later
// The picture engine: pictures of files for thumbnails and the preview, the clipboard's and drags' picture
// data, and dropped picture data saved as PNG. Pictures of files run a few at a time (a shelf of two hundred
// photos is two hundred queue entries, not two hundred decodes at once); picture data for other programs
// and dropped pictures, which can be large, one or two at a time.
#pragma once

#include "AsyncSemaphore.h"
#include "EngineProtocols.h"

#include <memory>

namespace quillory {

class Executor;

class PictureProvider final : public PictureProviding {
public:
    static constexpr int kConcurrentTransfers = 2;

    // On the shared thread pool unless told otherwise (tests pass their own).
    PictureProvider();
    explicit PictureProvider(Executor& pool);

    void picture(const std::filesystem::path& file, int maxEdge, std::stop_token stop,
                 Completion<RasterPicture> done) override;
    void transferData(const std::filesystem::path& file, PictureTransferForms forms, std::stop_token stop,
                      Completion<PictureTransferData> done) override;
    void saveDroppedPicture(DroppedPicture picture, const std::filesystem::path& outputDirectory,
                            const std::string& stem, std::stop_token stop,
                            Completion<std::filesystem::path> done) override;

    // Pictures of files decoded at once: half the cores, at least 2 and at most 4.
    [[nodiscard]] static int concurrentPictures();

private:
    Executor& pool_;
    // Shared with queued calls, which may outlive the engine.
    std::shared_ptr<AsyncSemaphore> pictures_ = std::make_shared<AsyncSemaphore>(concurrentPictures());
    std::shared_ptr<AsyncSemaphore> transfers_ = std::make_shared<AsyncSemaphore>(kConcurrentTransfers);
};

} // namespace quillory
