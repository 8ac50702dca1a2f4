// SPDX-License-Identifier: GPL-3.0-or-later
// Engines that answer only when told: every call waits in a list with what it was given, until a test (or
// a gallery scene) answers it ("input 2, then 0, then 1"), fails it or reports its progress. Nothing runs
// on a thread of its own, so whoever holds the fake decides the order of everything.
#pragma once

#include "EngineProtocols.h"
#include "QuilloryError.h"

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace quillory::test {

// One engine call, kept until it is answered.
struct EngineCall {
    // compress, merge, cutout, prepare, standDown, beautify, propose, apply, extractText, undo
    std::string operation;
    std::vector<std::filesystem::path> inputs;
    std::optional<CompressionPreset> preset;
    std::filesystem::path outputDirectory;
    std::optional<CutoutOptions> cutoutOptions;
    std::optional<BeautifyConfig> beautifyConfig;
    std::optional<std::string> language;
    std::optional<RenameMode> mode;
    std::optional<RenameProposal> proposal;
    std::optional<ProcessedArtifact> undone;
    std::shared_ptr<const FileRenameAccessProviding> access;
    std::stop_token stop;
    ProgressHandler progress;
    Completion<ProcessedArtifact> artifactDone;
    Completion<RenameProposal> proposalDone;
    Completion<std::string> textDone;
    Completion<std::filesystem::path> pathDone;
    bool answered = false;
};

// All four engines in one. Previews are refused at once (as cancelled): nothing that holds this fake draws one.
class FakeEngines final : public CutoutProcessing,
                          public MediaCompressing,
                          public ImageBeautifying,
                          public SmartRenameWorkflow {
public:
    void process(const std::filesystem::path& input, const CutoutOptions& options,
                 const std::filesystem::path& outputDirectory, std::stop_token stop,
                 Completion<ProcessedArtifact> done) override {
        record("cutout", {input}, outputDirectory, stop, std::move(done)).cutoutOptions = options;
    }
    // Recorded as a "prepare" call that is answered at once.
    void prepare(Completion<bool> done) override {
        record("prepare", {}).answered = true;
        done(Outcome<bool>(std::in_place_index<0>, true));
    }
    // Recorded as a "standDown" call that is answered at once.
    void standDown() override { record("standDown", {}).answered = true; }
    void compress(const std::filesystem::path& input, CompressionPreset preset,
                  const std::filesystem::path& outputDirectory, ProgressHandler onProgress,
                  std::stop_token stop, Completion<ProcessedArtifact> done) override {
        EngineCall& call = record("compress", {input}, outputDirectory, stop, std::move(done));
        call.preset = preset;
        call.progress = std::move(onProgress);
    }
    void mergeAndCompressPDFs(const std::vector<std::filesystem::path>& inputs, CompressionPreset preset,
                              const std::filesystem::path& outputDirectory, std::stop_token stop,
                              Completion<ProcessedArtifact> done) override {
        record("merge", inputs, outputDirectory, stop, std::move(done)).preset = preset;
    }
    void renderPreview(const std::filesystem::path&, const BeautifyConfig&, double, std::stop_token,
                       Completion<std::vector<std::uint8_t>> done) override {
        done(Outcome<std::vector<std::uint8_t>>(std::in_place_index<1>, Failure::cancelled()));
    }
    void exportFullResolution(const std::filesystem::path& input, const BeautifyConfig& config,
                              const std::filesystem::path& outputDirectory, std::stop_token stop,
                              Completion<ProcessedArtifact> done) override {
        record("beautify", {input}, outputDirectory, stop, std::move(done)).beautifyConfig = config;
    }
    void analyzeAndProposeName(const std::filesystem::path& input, const std::optional<std::string>& language,
                               std::stop_token stop, Completion<RenameProposal> done) override {
        EngineCall& call = record("propose", {input});
        call.language = language;
        call.stop = stop;
        call.proposalDone = std::move(done);
    }
    void apply(const RenameProposal& proposal, RenameMode mode, const std::filesystem::path& outputDirectory,
               std::shared_ptr<const FileRenameAccessProviding> access, std::stop_token stop,
               Completion<ProcessedArtifact> done) override {
        EngineCall& call = record("apply", {proposal.originalURL}, outputDirectory, stop, std::move(done));
        call.mode = mode;
        call.proposal = proposal;
        call.access = std::move(access);
    }
    void extractText(const std::filesystem::path& input, std::stop_token stop,
                     Completion<std::string> done) override {
        EngineCall& call = record("extractText", {input});
        call.stop = stop;
        call.textDone = std::move(done);
    }
    void undoRename(const ProcessedArtifact& renamed, std::shared_ptr<const FileRenameAccessProviding> access,
                    Completion<std::filesystem::path> done) override {
        EngineCall& call = record("undo", {renamed.outputURL});
        call.undone = renamed;
        call.access = std::move(access);
        call.pathDone = std::move(done);
    }

    // The unanswered calls of one operation, in call order.
    [[nodiscard]] std::vector<EngineCall*> pending(const std::string& operation);
    // Every call of one operation, answered or not, in call order.
    [[nodiscard]] std::vector<EngineCall*> all(const std::string& operation);
    // The unanswered call whose (first) input is `input`; throws std::logic_error when there is none.
    [[nodiscard]] EngineCall& pendingFor(const std::string& operation, const std::filesystem::path& input);
    // Every unanswered call whose stop was requested ends as cancelled, as the engines do.
    void answerStoppedCalls();

    // The artifact an engine would make: the input's stem plus a suffix, in the call's output folder.
    [[nodiscard]] static ProcessedArtifact artifactFor(const EngineCall& call, DropActionKind action,
                                                       std::optional<SizeDeltaMetrics> metrics = std::nullopt);
    static void succeed(EngineCall& call, ProcessedArtifact artifact);
    // Ends the call with `failure` through whichever completion it has.
    static void fail(EngineCall& call, Failure failure);
    static void fail(EngineCall& call, const QuilloryError& error);
    static void propose(EngineCall& call, const std::string& stem);
    static void text(EngineCall& call, const std::string& text);
    // Answers an apply the way the smart rename engine does: in place beside the original, else into the folder.
    static ProcessedArtifact renamed(EngineCall& call);
    // Answers an undo: the file is back where it was.
    static void restored(EngineCall& call);

    std::deque<EngineCall> calls; // references stay valid as calls are added

private:
    EngineCall& record(std::string operation, std::vector<std::filesystem::path> inputs);
    // A call that ends with an artifact written into `outputDirectory`.
    EngineCall& record(std::string operation, std::vector<std::filesystem::path> inputs,
                       const std::filesystem::path& outputDirectory, std::stop_token stop,
                       Completion<ProcessedArtifact> done);
};

} // namespace quillory::test
