// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkerEngines.h"

#include <atomic>
#include <utility>

namespace quillory {
namespace {

using namespace EngineOperations;

// Turns calls on the engine interfaces into calls on an EngineWorkerClient. A proxy method packs
// its arguments into a tuple, describes the call in a CallFacts (a file name, the input paths and,
// where results go to a folder, that folder) and hands over the stop token and `done`, through
// which the result comes back. Applying and undoing a rename go to a RenameApplier in this process
// instead. The factories at the end give out the proxies as their interfaces, and proxies built on
// the same client share its worker.
CallFacts factsFor(const std::filesystem::path& input,
                   std::optional<std::filesystem::path> outputDirectory = {}) {
    return CallFacts{input.filename().string(), {input}, std::move(outputDirectory)};
}

// Apart from the client this proxy holds one piece of state, the flag that a prepare request is
// pending. The flag holds back further prepare calls only; process sends its call whether or not
// it is set.
class WorkerCutout final : public CutoutProcessing {
public:
    explicit WorkerCutout(std::shared_ptr<EngineWorkerClient> client) : client_(std::move(client)) {}
    void process(const std::filesystem::path& input, const CutoutOptions& options,
                 const std::filesystem::path& outputDirectory, std::stop_token stop,
                 Completion<ProcessedArtifact> done) override {
        // std::tuple deduces value types here, so it holds copies of the path and options and not
        // references to the caller's arguments.
        client_->call(cutout, std::tuple(input, options, outputDirectory), factsFor(input, outputDirectory),
                      {}, std::move(stop), std::move(done));
    }
    // One request at a time: a drag that asks again while the subject model is being read sends nothing.
    void prepare(Completion<bool> done) override {
        // exchange sets the flag and reads its old value in one step, so of two callers at once
        // only one sees false and sends. The other gets true before prepare returns, while the
        // first request may still be running: true does not mean that the model is ready.
        if (preparing_->exchange(true)) {
            done(Outcome<bool>(std::in_place_index<0>, true));
            return;
        }
        // The request carries no facts, no progress handler and an empty stop token, so its caller
        // can't stop it through a token.
        client_->call(prepareCutout, std::tuple<>(), CallFacts{}, {}, {},
                      [preparing = preparing_, done = std::move(done)](Outcome<bool> outcome) {
                          *preparing = false;
                          // The flag is cleared before `done` runs, so a prepare made from inside
                          // `done` sends a new request. A failed outcome is passed on as true,
                          // while a successful one keeps its own value, false included.
                          done(succeeded(outcome) ? std::move(outcome)
                                                  : Outcome<bool>(std::in_place_index<0>, true));
                      });
    }
    // A worker that has been sent nothing but getting ready goes (a request still reading the model
    // included); one that has worked, or works now, stays for what comes next.
    void standDown() override { client_->endWorkerIfItServedOnly(prepareCutout.name); }

private:
    std::shared_ptr<EngineWorkerClient> client_;
    // Shared with the completion, which may outlive the proxy.
    std::shared_ptr<std::atomic<bool>> preparing_ = std::make_shared<std::atomic<bool>>(false);
};

class WorkerCompressor final : public MediaCompressing {
public:
    explicit WorkerCompressor(std::shared_ptr<EngineWorkerClient> client) : client_(std::move(client)) {}
    void compress(const std::filesystem::path& input, CompressionPreset preset,
                  const std::filesystem::path& outputDirectory, ProgressHandler onProgress,
                  std::stop_token stop, Completion<ProcessedArtifact> done) override {
        // The operation needs its namespace here: inside the class the plain name finds the member
        // function. This is also the one call that passes a progress handler on.
        client_->call(EngineOperations::compress, std::tuple(input, preset, outputDirectory),
                      factsFor(input, outputDirectory), std::move(onProgress), std::move(stop),
                      std::move(done));
    }
    void mergeAndCompressPDFs(const std::vector<std::filesystem::path>& inputs, CompressionPreset preset,
                              const std::filesystem::path& outputDirectory, std::stop_token stop,
                              Completion<ProcessedArtifact> done) override {
        // front() on an empty vector is undefined, so an empty list gets an empty name and the
        // call is still sent. With a.pdf and b.pdf the name is a.pdf and both paths are listed as
        // inputs.
        CallFacts facts{inputs.empty() ? std::string() : inputs.front().filename().string(), inputs,
                        outputDirectory};
        client_->call(mergePDFs, std::tuple(inputs, preset, outputDirectory), std::move(facts), {},
                      std::move(stop), std::move(done));
    }

private:
    std::shared_ptr<EngineWorkerClient> client_;
};

class WorkerBeautifier final : public ImageBeautifying {
public:
    explicit WorkerBeautifier(std::shared_ptr<EngineWorkerClient> client) : client_(std::move(client)) {}
    void renderPreview(const std::filesystem::path& input, const BeautifyConfig& config, double maxEdge,
                       std::stop_token stop, Completion<std::vector<std::uint8_t>> done) override {
        // The preview comes back as bytes through `done`, so the facts name no output directory;
        // the export below does name one.
        client_->call(beautifyPreview, std::tuple(input, config, maxEdge), factsFor(input), {},
                      std::move(stop), std::move(done));
    }
    void exportFullResolution(const std::filesystem::path& input, const BeautifyConfig& config,
                              const std::filesystem::path& outputDirectory, std::stop_token stop,
                              Completion<ProcessedArtifact> done) override {
        client_->call(beautifyExport, std::tuple(input, config, outputDirectory),
                      factsFor(input, outputDirectory), {}, std::move(stop), std::move(done));
    }

private:
    std::shared_ptr<EngineWorkerClient> client_;
};

class WorkerSmartRename final : public SmartRenameWorkflow {
public:
    WorkerSmartRename(std::shared_ptr<EngineWorkerClient> client, RenameApplier local)
        : client_(std::move(client)), local_(std::move(local)) {}
    void analyzeAndProposeName(const std::filesystem::path& input,
                               const std::optional<std::string>& preferredLanguage, std::stop_token stop,
                               Completion<RenameProposal> done) override {
        // An absent language travels as an empty optional, not as an empty string.
        client_->call(proposeName, std::tuple(input, preferredLanguage), factsFor(input), {}, std::move(stop),
                      std::move(done));
    }
    void apply(const RenameProposal& proposal, RenameMode mode, const std::filesystem::path& outputDirectory,
               std::shared_ptr<const FileRenameAccessProviding> access, std::stop_token stop,
               Completion<ProcessedArtifact> done) override {
        // The proposal made through the client comes back here by way of the caller. From this
        // point nothing goes through the client, so the stop token and `done` are the applier's to
        // handle.
        local_.apply(proposal, mode, outputDirectory, std::move(access), std::move(stop), std::move(done));
    }
    void extractText(const std::filesystem::path& input, std::stop_token stop,
                     Completion<std::string> done) override {
        client_->call(EngineOperations::extractText, std::tuple(input), factsFor(input), {}, std::move(stop),
                      std::move(done));
    }
    void undoRename(const ProcessedArtifact& renamed, std::shared_ptr<const FileRenameAccessProviding> access,
                    Completion<std::filesystem::path> done) override {
        // Undoing takes no stop token, so a caller can't cancel it once asked for.
        local_.undoRename(renamed, std::move(access), std::move(done));
    }

private:
    std::shared_ptr<EngineWorkerClient> client_;
    // Held by value, so the applier lives as long as this proxy.
    RenameApplier local_;
};

class WorkerPictures final : public PictureProviding {
public:
    explicit WorkerPictures(std::shared_ptr<EngineWorkerClient> client) : client_(std::move(client)) {}
    void picture(const std::filesystem::path& file, int maxEdge, std::stop_token stop,
                 Completion<RasterPicture> done) override {
        client_->call(EngineOperations::picture, std::tuple(file, maxEdge), factsFor(file), {},
                      std::move(stop), std::move(done));
    }
    void transferData(const std::filesystem::path& file, PictureTransferForms forms, std::stop_token stop,
                      Completion<PictureTransferData> done) override {
        client_->call(EngineOperations::transferData, std::tuple(file, forms), factsFor(file), {},
                      std::move(stop), std::move(done));
    }
    void saveDroppedPicture(DroppedPicture picture, const std::filesystem::path& outputDirectory,
                            const std::string& stem, std::stop_token stop,
                            Completion<std::filesystem::path> done) override {
        // The picture arrives as a value and not as a file, so the inputs stay empty and the name
        // is built from the stem: "photo" gives "photo.png".
        CallFacts facts{stem + ".png", {}, outputDirectory};
        // The picture is moved into the tuple to spare a copy of its data, and must not be used
        // after this.
        client_->call(EngineOperations::saveDroppedPicture,
                      std::tuple(std::move(picture), outputDirectory, stem), std::move(facts), {},
                      std::move(stop), std::move(done));
    }

private:
    std::shared_ptr<EngineWorkerClient> client_;
};

} // namespace

// Each proxy keeps its own shared_ptr, so the client lives at least until the last proxy built on
// it is gone.
std::shared_ptr<PictureProviding> makeWorkerPictures(std::shared_ptr<EngineWorkerClient> client) {
    return std::make_shared<WorkerPictures>(std::move(client));
}
std::shared_ptr<CutoutProcessing> makeWorkerCutout(std::shared_ptr<EngineWorkerClient> client) {
    return std::make_shared<WorkerCutout>(std::move(client));
}
std::shared_ptr<MediaCompressing> makeWorkerCompressor(std::shared_ptr<EngineWorkerClient> client) {
    return std::make_shared<WorkerCompressor>(std::move(client));
}
std::shared_ptr<ImageBeautifying> makeWorkerBeautifier(std::shared_ptr<EngineWorkerClient> client) {
    return std::make_shared<WorkerBeautifier>(std::move(client));
}
std::shared_ptr<SmartRenameWorkflow> makeWorkerSmartRename(std::shared_ptr<EngineWorkerClient> client,
                                                           RenameApplier local) {
    return std::make_shared<WorkerSmartRename>(std::move(client), std::move(local));
}

} // namespace quillory
