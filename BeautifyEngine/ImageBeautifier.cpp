// SPDX-License-Identifier: GPL-3.0-or-later
// Exports hold the permit for the whole render and write, so two full-size canvases at most exist at once.
#include "ImageBeautifier.h"

#include "BeautifyRenderer.h"
#include "Cancellation.h"
#include "Executor.h"
#include "ExclusiveOutputWriter.h"
#include "OutputNaming.h"
#include "PathFacts.h"
#include "QuilloryError.h"

#include <system_error>

namespace quillory {

namespace {
// Runs previews and exports on an executor and hands each result to a completion. Both go through
// runGated(), but only exports pass the semaphore that limits how many run together. A preview
// returns just the encoded bytes, while an export also writes a file and describes it as an
// artifact. If describing it fails after the write, the new file is removed again.
constexpr const char* kStemSuffix = "_beautified";

// Only what this call wrote goes; an empty path means nothing was written.
void removeIfWritten(const std::filesystem::path& written) {
    // The error_code overload doesn't throw on a failed removal, so the exception being handled
    // still reaches the caller.
    std::error_code ignored;
    if (!written.empty()) {
        std::filesystem::remove(written, ignored);
    }
}
} // namespace

ImageBeautifier::ImageBeautifier() : ImageBeautifier(ThreadPool::shared()) {}

// Only a reference is kept, so the executor must outlive this object.
ImageBeautifier::ImageBeautifier(Executor& pool) : pool_(pool) {}

void ImageBeautifier::renderPreview(const std::filesystem::path& input, const BeautifyConfig& config, double maxEdge,
                                    std::stop_token stop, Completion<std::vector<std::uint8_t>> done) {
    // The null semaphore means no permit is needed. The path and configuration are captured by
    // value because the job may run after the caller's arguments are gone. JPEG is disallowed, so
    // previews are PNG even for photos.
    runGated<std::vector<std::uint8_t>>(
        nullptr, pool_, std::move(stop),
        [input, config, maxEdge](std::stop_token token) {
            return BeautifyRenderer::render(input, config, maxEdge, false, token).data;
        },
        std::move(done));
}

void ImageBeautifier::exportFullResolution(const std::filesystem::path& input, const BeautifyConfig& config,
                                           const std::filesystem::path& outputDirectory, std::stop_token stop,
                                           Completion<ProcessedArtifact> done) {
    // The job captures copies and calls a static function, never this, so it doesn't depend on the
    // beautifier still existing.
    runGated<ProcessedArtifact>(
        exports_, pool_, std::move(stop),
        [input, config, outputDirectory](std::stop_token token) {
            return exportSynchronously(input, config, outputDirectory, token);
        },
        std::move(done));
}

ProcessedArtifact ImageBeautifier::exportSynchronously(const std::filesystem::path& input,
                                                       const BeautifyConfig& config,
                                                       const std::filesystem::path& outputDirectory,
                                                       const std::stop_token& stop) {
    // The call may have been cancelled while it waited for a permit; this avoids starting a costly
    // render.
    checkCancellation(stop);
    BeautifyRenderer::Output output = BeautifyRenderer::render(input, config, std::nullopt, true, stop);
    checkCancellation(stop);
    const std::string stem = OutputNaming::outputStem(input, kStemSuffix);
    // Declared outside the try block so both handlers can see it. It stays empty until write()
    // returns, which is how they tell whether there is a file to remove.
    std::filesystem::path written;
    try {
        written =
            ExclusiveOutputWriter::write(output.data, outputDirectory, stem, output.fileExtension, stop);
        return ProcessedArtifact::make(input, written, DropActionKind::beautify, std::nullopt,
                                       {{ArtifactMetadataKey::preset, output.preset.id},
                                        {ArtifactMetadataKey::aspect, std::string(rawValue(config.aspectRatio))}});
    } catch (const QuilloryError& error) {
        removeIfWritten(written);
        throw error.concerning(lastComponent(input)); // the user knows the screenshot, not the output's name
    } catch (...) {
        removeIfWritten(written);
        throw;
    }
}

} // namespace quillory
