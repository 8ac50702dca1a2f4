// SPDX-License-Identifier: GPL-3.0-or-later
// The beautify engine: a screenshot or photo with rounded corners and a soft shadow on a generated background,
// as a preview in memory or exported as "<stem>_beautified.png|jpg". Exports render at most two at a time,
// since each holds a full-size canvas; previews are small and unbounded.
#pragma once

#include "AsyncSemaphore.h"
#include "EngineProtocols.h"

#include <memory>

namespace quillory {

class Executor;

class ImageBeautifier final : public ImageBeautifying {
public:
    static constexpr int kConcurrentExports = 2;

    ImageBeautifier();
    explicit ImageBeautifier(Executor& pool);

    void renderPreview(const std::filesystem::path& input, const BeautifyConfig& config, double maxEdge,
                       std::stop_token stop, Completion<std::vector<std::uint8_t>> done) override;
    void exportFullResolution(const std::filesystem::path& input, const BeautifyConfig& config,
                              const std::filesystem::path& outputDirectory, std::stop_token stop,
                              Completion<ProcessedArtifact> done) override;

    // The blocking body of an export: render, write under a free name, make the artifact.
    [[nodiscard]] static ProcessedArtifact exportSynchronously(const std::filesystem::path& input,
                                                               const BeautifyConfig& config,
                                                               const std::filesystem::path& outputDirectory,
                                                               const std::stop_token& stop);

private:
    Executor& pool_;
    // Shared with queued calls, which may outlive the beautifier.
    std::shared_ptr<AsyncSemaphore> exports_ = std::make_shared<AsyncSemaphore>(kConcurrentExports);
};

} // namespace quillory
