// SPDX-License-Identifier: GPL-3.0-or-later
#include "PictureProvider.h"

#include "DroppedPictureWriter.h"
#include "Executor.h"
#include "FilePictureRenderer.h"
#include "PictureTransferEncoder.h"

#include <algorithm>
#include <thread>

namespace quillory {

// Passes three kinds of picture work to `runGated`, giving it a semaphore, the pool, the caller's
// stop token, a body that does the blocking work, and the completion. Thumbnails and previews wait
// on `pictures_`; encoding for other programs and saving dropped data both wait on `transfers_`,
// so a long encode does not take a thumbnail's place.
PictureProvider::PictureProvider() : PictureProvider(ThreadPool::shared()) {}

PictureProvider::PictureProvider(Executor& pool) : pool_(pool) {}

// `hardware_concurrency` may return 0 when the count is unknown; the clamp then still gives 2.
// With 6 threads the result is 3, with 16 it is 4.
int PictureProvider::concurrentPictures() {
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency() / 2), 2, 4);
}

void PictureProvider::picture(const std::filesystem::path& file, int maxEdge, std::stop_token stop,
                              Completion<RasterPicture> done) {
    // The body captures copies of the path and edge, since it may run after the caller's
    // references have ended.
    runGated<RasterPicture>(
        pictures_, pool_, std::move(stop),
        [file, maxEdge](std::stop_token token) { return FilePictureRenderer::render(file, maxEdge, token); },
        std::move(done));
}

void PictureProvider::transferData(const std::filesystem::path& file, PictureTransferForms forms,
                                   std::stop_token stop, Completion<PictureTransferData> done) {
    runGated<PictureTransferData>(
        transfers_, pool_, std::move(stop),
        [file, forms](std::stop_token token) { return PictureTransferEncoder::make(file, forms, token); },
        std::move(done));
}

void PictureProvider::saveDroppedPicture(DroppedPicture picture, const std::filesystem::path& outputDirectory,
                                         const std::string& stem, std::stop_token stop,
                                         Completion<std::filesystem::path> done) {
    // Shared, not copied: the data may be hundreds of megabytes, and the body may be moved around.
    auto dropped = std::make_shared<const DroppedPicture>(std::move(picture));
    runGated<std::filesystem::path>(
        transfers_, pool_, std::move(stop),
        [dropped, outputDirectory, stem](std::stop_token token) {
            return DroppedPictureWriter::save(*dropped, outputDirectory, stem, token);
        },
        std::move(done));
}

} // namespace quillory
