// SPDX-License-Identifier: GPL-3.0-or-later
// The cut-out engine: lifts every subject of a picture onto transparency (or white) and writes a PNG named
// "<stem>_cutout.png" beside the other outputs. At most two cut-outs run at once; the rest wait in order.
#pragma once

#include "AsyncSemaphore.h"
#include "EngineProtocols.h"
#include "ForegroundDetector.h"

#include <memory>

namespace quillory {

class Executor;

class CutoutProcessor final : public CutoutProcessing {
public:
    static constexpr int kConcurrentRuns = 2;

    // Uses the learned detector with the installed subject model and the shared thread pool unless told
    // otherwise (tests inject both).
    CutoutProcessor();
    CutoutProcessor(std::shared_ptr<const ForegroundDetector> detector, Executor& pool);

    void process(const std::filesystem::path& input, const CutoutOptions& options,
                 const std::filesystem::path& outputDirectory, std::stop_token stop,
                 Completion<ProcessedArtifact> done) override;
    // Reads the detector's subject model on the pool (once per process; later calls find it read).
    void prepare(Completion<bool> done) override;

    // The blocking body: render, write under a free name, make the artifact.
    [[nodiscard]] static ProcessedArtifact processSynchronously(const std::filesystem::path& input,
                                                                const CutoutOptions& options,
                                                                const std::filesystem::path& outputDirectory,
                                                                const ForegroundDetector& detector,
                                                                const std::stop_token& stop);

private:
    std::shared_ptr<const ForegroundDetector> detector_;
    Executor& pool_;
    // Shared with queued calls, which may outlive the processor.
    std::shared_ptr<AsyncSemaphore> semaphore_ = std::make_shared<AsyncSemaphore>(kConcurrentRuns);
};

} // namespace quillory
