// SPDX-License-Identifier: GPL-3.0-or-later
// The compression engine's one entry point. For every call it checks the input, bounds concurrent jobs per
// media kind (images 4, videos and GIFs 1, PDFs 2, process-wide), runs the preset's family compressor in a
// hidden work folder inside the output folder, moves the result into place under a free name without
// replacing anything, removes the work folder on every path, and describes the result as an artifact.
#pragma once

#include "AsyncSemaphore.h"
#include "FamilyCompressors.h"
#include "EngineProtocols.h"
#include "WorkFolder.h"

#include <filesystem>
#include <string>
#include <utility>

namespace quillory {

class MediaCompressor final : public MediaCompressing {
public:
    explicit MediaCompressor(FamilyCompressors compressors = FamilyCompressors::standard(),
                             Executor& pool = ThreadPool::shared());

    void compress(const std::filesystem::path& input, CompressionPreset preset,
                  const std::filesystem::path& outputDirectory, ProgressHandler onProgress, std::stop_token stop,
                  Completion<ProcessedArtifact> done) override;

    void mergeAndCompressPDFs(const std::vector<std::filesystem::path>& inputs, CompressionPreset preset,
                              const std::filesystem::path& outputDirectory, std::stop_token stop,
                              Completion<ProcessedArtifact> done) override;

    // The blocking bodies behind the two operations, run while holding the preset's permit.
    [[nodiscard]] ProcessedArtifact compressHoldingPermit(const std::filesystem::path& input, CompressionPreset preset,
                                                          const std::filesystem::path& outputDirectory,
                                                          const ProgressHandler& onProgress,
                                                          std::stop_token stop) const;
    [[nodiscard]] ProcessedArtifact mergeHoldingPermit(const std::vector<std::filesystem::path>& inputs,
                                                       CompressionPreset preset,
                                                       const std::filesystem::path& outputDirectory,
                                                       std::stop_token stop) const;

    // The checks made while waiting for a permit; throw the error the call fails with.
    static void checkInput(const std::filesystem::path& input, CompressionPreset preset, std::stop_token stop);
    static void checkMergeInputs(const std::vector<std::filesystem::path>& inputs, CompressionPreset preset,
                                 std::stop_token stop);

    // The name stem of a result: the input's name without extension, plus the preset's suffix.
    [[nodiscard]] static std::string outputStem(const std::filesystem::path& input, CompressionPreset preset);

    static constexpr const char* kWorkFolderPrefix = WorkFolder::kPrefix;
    static constexpr int kPlacementAttempts = 64;

    [[nodiscard]] static AsyncSemaphore& semaphoreFor(MediaKind kind);

private:
    using WorkOperation = std::function<StagedOutput(const std::filesystem::path& workFolder)>;

    // Makes the work folder, runs the work in it, places the staged file, removes the work folder. A write
    // failure names `userFileName` (the input, or the merged result) with its cause.
    [[nodiscard]] static std::pair<std::filesystem::path, ArtifactMetadata>
    runStaged(const std::filesystem::path& outputDirectory, const std::string& stem,
              const std::string& userFileName, const WorkOperation& work, std::stop_token stop);
    [[nodiscard]] static std::filesystem::path placeStagedFile(const StagedOutput& staged,
                                                              const std::filesystem::path& outputDirectory,
                                                              const std::string& stem);

    FamilyCompressors compressors_;
    Executor& pool_;
};

} // namespace quillory
