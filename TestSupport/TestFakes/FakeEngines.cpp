// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeEngines.h"

#include "Uuid.h"

#include <stdexcept>

namespace quillory::test {

EngineCall& FakeEngines::record(std::string operation, std::vector<std::filesystem::path> inputs) {
    EngineCall& call = calls.emplace_back();
    call.operation = std::move(operation);
    call.inputs = std::move(inputs);
    return call;
}

EngineCall& FakeEngines::record(std::string operation, std::vector<std::filesystem::path> inputs,
                                const std::filesystem::path& outputDirectory, std::stop_token stop,
                                Completion<ProcessedArtifact> done) {
    EngineCall& call = record(std::move(operation), std::move(inputs));
    call.outputDirectory = outputDirectory;
    call.stop = std::move(stop);
    call.artifactDone = std::move(done);
    return call;
}

std::vector<EngineCall*> FakeEngines::pending(const std::string& operation) {
    std::vector<EngineCall*> found;
    for (EngineCall& call : calls) {
        if (call.operation == operation && !call.answered) {
            found.push_back(&call);
        }
    }
    return found;
}

std::vector<EngineCall*> FakeEngines::all(const std::string& operation) {
    std::vector<EngineCall*> found;
    for (EngineCall& call : calls) {
        if (call.operation == operation) {
            found.push_back(&call);
        }
    }
    return found;
}

EngineCall& FakeEngines::pendingFor(const std::string& operation, const std::filesystem::path& input) {
    for (EngineCall& call : calls) {
        if (call.operation == operation && !call.answered && !call.inputs.empty() && call.inputs[0] == input) {
            return call;
        }
    }
    throw std::logic_error("no pending " + operation + " of " + input.string());
}

void FakeEngines::answerStoppedCalls() {
    for (EngineCall& call : calls) {
        if (!call.answered && call.stop.stop_requested()) {
            fail(call, Failure::cancelled());
        }
    }
}

ProcessedArtifact FakeEngines::artifactFor(const EngineCall& call, DropActionKind action,
                                           std::optional<SizeDeltaMetrics> metrics) {
    ProcessedArtifact artifact;
    artifact.id = Uuid::random();
    artifact.sourceURL = call.inputs.front();
    artifact.outputURL = call.outputDirectory / (call.inputs.front().stem().string() + "_out" +
                                                 call.inputs.front().extension().string());
    artifact.actionHistory = {action};
    artifact.sizeMetrics = metrics;
    return artifact;
}

void FakeEngines::succeed(EngineCall& call, ProcessedArtifact artifact) {
    call.answered = true;
    call.artifactDone(Outcome<ProcessedArtifact>(std::in_place_index<0>, std::move(artifact)));
}

void FakeEngines::fail(EngineCall& call, Failure failure) {
    call.answered = true;
    if (call.artifactDone) {
        call.artifactDone(Outcome<ProcessedArtifact>(std::in_place_index<1>, failure));
    } else if (call.proposalDone) {
        call.proposalDone(Outcome<RenameProposal>(std::in_place_index<1>, failure));
    } else if (call.textDone) {
        call.textDone(Outcome<std::string>(std::in_place_index<1>, failure));
    } else if (call.pathDone) {
        call.pathDone(Outcome<std::filesystem::path>(std::in_place_index<1>, failure));
    }
}

void FakeEngines::fail(EngineCall& call, const QuilloryError& error) {
    fail(call, Failure::from(error));
}

void FakeEngines::propose(EngineCall& call, const std::string& stem) {
    call.answered = true;
    RenameProposal proposal;
    proposal.originalURL = call.inputs.front();
    proposal.proposedStem = stem;
    proposal.fileExtension = call.inputs.front().extension().string().substr(1);
    call.proposalDone(Outcome<RenameProposal>(std::in_place_index<0>, proposal));
}

void FakeEngines::text(EngineCall& call, const std::string& text) {
    call.answered = true;
    call.textDone(Outcome<std::string>(std::in_place_index<0>, text));
}

ProcessedArtifact FakeEngines::renamed(EngineCall& call) {
    const RenameProposal& proposal = *call.proposal;
    ProcessedArtifact artifact;
    artifact.id = Uuid::random();
    artifact.sourceURL = proposal.originalURL;
    artifact.outputURL = call.outputDirectory / proposal.proposedFilename();
    artifact.actionHistory = {DropActionKind::smartRename};
    if (call.mode == RenameMode::inPlace && artifact.outputURL != artifact.sourceURL) {
        artifact.metadata[ArtifactMetadataKey::renameUndoRecordID] = Uuid::random().text();
    }
    succeed(call, artifact);
    return artifact;
}

void FakeEngines::restored(EngineCall& call) {
    call.answered = true;
    call.pathDone(Outcome<std::filesystem::path>(std::in_place_index<0>, call.undone->sourceURL));
}

} // namespace quillory::test
