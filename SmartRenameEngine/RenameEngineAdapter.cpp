// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenameEngineAdapter.h"

#include "QuilloryError.h"

namespace quillory {

// Forwards naming, renaming and undo requests to the engine and text extraction to the OCR
// service, handing the caller's completion and stop token on with them. Undo is the one request
// with logic of its own: it finds the undo record through the artifact's metadata, so the artifact
// passed in must still carry that entry. The pool is used for reporting an undo that has no
// record.
RenameEngineAdapter::RenameEngineAdapter(SmartFilenameEngine engine, VisionOCRService ocr, Executor& pool)
    : engine_(std::move(engine)), ocr_(std::move(ocr)), pool_(pool) {}

void RenameEngineAdapter::analyzeAndProposeName(const std::filesystem::path& input,
                                                const std::optional<std::string>& preferredLanguage,
                                                std::stop_token stop, Completion<RenameProposal> done) {
    engine_.analyzeAndProposeName(input, preferredLanguage, std::move(stop), std::move(done));
}

void RenameEngineAdapter::apply(const RenameProposal& proposal, RenameMode mode,
                                const std::filesystem::path& outputDirectory,
                                std::shared_ptr<const FileRenameAccessProviding> access, std::stop_token stop,
                                Completion<ProcessedArtifact> done) {
    engine_.apply(proposal, mode, outputDirectory, std::move(access), std::move(stop), std::move(done));
}

void RenameEngineAdapter::extractText(const std::filesystem::path& input, std::stop_token stop,
                                      Completion<std::string> done) {
    ocr_.extractText(input, std::move(stop), std::move(done));
}

void RenameEngineAdapter::undoRename(const ProcessedArtifact& renamed,
                                     std::shared_ptr<const FileRenameAccessProviding> access,
                                     Completion<std::filesystem::path> done) {
    // Stays empty when the metadata has no entry or the entry yields no identifier; both cases end
    // in nothingToUndo.
    std::optional<Uuid> recordID;
    const auto entry = renamed.metadata.find(ArtifactMetadataKey::renameUndoRecordID);
    if (entry != renamed.metadata.end()) {
        recordID = Uuid::parse(entry->second);
    }
    if (!recordID) {
        // The error is raised by the job handed over together with `done`, not thrown from
        // undoRename itself.
        runDetachedCancellable<std::filesystem::path>(
            pool_, {}, [](std::stop_token) -> std::filesystem::path { throw QuilloryError::nothingToUndo(); },
            std::move(done));
        // Going on would dereference an empty identifier and use `done` after it was moved.
        return;
    }
    // An undo is not cancelled by anyone: a file half moved back is worse than one moved back.
    engine_.undo(*recordID, std::move(access), {}, std::move(done));
}

} // namespace quillory
