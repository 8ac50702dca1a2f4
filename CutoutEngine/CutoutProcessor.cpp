// SPDX-License-Identifier: GPL-3.0-or-later
// One processor lives for the whole process; every call is independent. The only thing kept between calls is
// the learned detector's subject model, read once on first use.
#include "CutoutProcessor.h"

#include "Cancellation.h"
#include "CutoutPipeline.h"
#include "CutoutStageTimes.h"
#include "ExclusiveOutputWriter.h"
#include "Executor.h"
#include "LearnedForegroundDetector.h"
#include "OutputNaming.h"
#include "PathFacts.h"
#include "QuilloryError.h"

#include <system_error>

namespace quillory {

namespace {
constexpr const char* kStemSuffix = "_cutout";
constexpr const char* kExtension = "png";

// Only what this call wrote goes; an empty path means nothing was written.
void removeIfWritten(const std::filesystem::path& written) {
    // The error_code overload keeps a failed removal from throwing, so the handlers that call this
    // still rethrow the error that brought them here.
    std::error_code ignored;
    if (!written.empty()) {
        std::filesystem::remove(written, ignored);
    }
}
} // namespace

CutoutProcessor::CutoutProcessor()
    : CutoutProcessor(std::make_shared<LearnedForegroundDetector>(), ThreadPool::shared()) {}

// The pool is held by reference and must outlive the processor.
CutoutProcessor::CutoutProcessor(std::shared_ptr<const ForegroundDetector> detector,
                                 Executor& pool)
    : detector_(std::move(detector)), pool_(pool) {}

void CutoutProcessor::process(const std::filesystem::path& input, const CutoutOptions& options,
                              const std::filesystem::path& outputDirectory, std::stop_token stop,
                              Completion<ProcessedArtifact> done) {
    // Copying the shared pointer lets the queued work own the detector without capturing this, so
    // it can still run after the processor is gone.
    auto detector = detector_;
    runGated<ProcessedArtifact>(
        semaphore_, pool_, std::move(stop),
        [input, options, outputDirectory, detector](std::stop_token token) {
            return processSynchronously(input, options, outputDirectory, *detector, token);
        },
        std::move(done));
}

void CutoutProcessor::prepare(Completion<bool> done) {
    // Posted straight to the pool, past the semaphore, so preparing takes neither of the two run
    // slots. The empty stop token means it cannot be cancelled.
    pool_.post([detector = detector_, done = std::move(done)] {
        detector->prepare({});
        done(Outcome<bool>(std::in_place_index<0>, true));
    });
}

ProcessedArtifact CutoutProcessor::processSynchronously(const std::filesystem::path& input,
                                                        const CutoutOptions& options,
                                                        const std::filesystem::path& outputDirectory,
                                                        const ForegroundDetector& detector,
                                                        const std::stop_token& stop) {
    const auto runStart = CutoutStages::Clock::now();
    checkCancellation(stop);
    // Rendering stays outside the try block: nothing is on disk yet, and its errors pass to the
    // caller unchanged.
    CutoutPipeline::Rendered rendered = CutoutPipeline::render(input, options, detector, stop);
    checkCancellation(stop);
    const std::string stem = OutputNaming::outputStem(input, kStemSuffix);
    // Declared outside the try block so both handlers can see it. It stays empty until the writer
    // returns, so a failed write removes nothing here, while a failure in making the artifact
    // removes the finished file.
    std::filesystem::path written;
    try {
        const auto writeStart = CutoutStages::Clock::now();
        written = ExclusiveOutputWriter::write(rendered.png, outputDirectory, stem, kExtension, stop);
        CutoutStages::record(&CutoutStageTimes::write, writeStart);
        // Counts from before rendering to after the write. A run that throws earlier adds nothing
        // to the total, though the stages it finished are already recorded.
        CutoutStages::record(&CutoutStageTimes::total, runStart);
        return ProcessedArtifact::make(
            input, written, DropActionKind::cutout, std::nullopt,
            {{ArtifactMetadataKey::instanceCount, std::to_string(rendered.instanceCount)}});
    } catch (const QuilloryError& error) {
        removeIfWritten(written);
        throw error.concerning(lastComponent(input)); // the user knows the photo, not the output's name
    } catch (...) {
        // Cancellation during the write lands here and is rethrown as it is.
        removeIfWritten(written);
        throw;
    }
}

} // namespace quillory
