// SPDX-License-Identifier: GPL-3.0-or-later
#include "SmartRenameAdapter.h"

#include "QuilloryError.h"

namespace quillory {

// Splits one interface over two owned objects: naming and applying go to the engine, plain text
// recognition goes to the recogniser. Undo builds a RenameApplier over the engine's undo manager,
// so it looks in the same history that apply uses. The pool is held by reference, so it has to
// outlive the adapter.
SmartRenameAdapter::SmartRenameAdapter(SmartRenameEngine engine, TextRecognitionService ocr, Executor& pool)
    : engine_(std::move(engine)), ocr_(std::move(ocr)), pool_(pool) {}

void SmartRenameAdapter::analyzeAndProposeName(const std::filesystem::path& input,
                                               const std::optional<std::string>& preferredLanguage,
                                               std::stop_token stop, Completion<RenameProposal> done) {
    engine_.analyzeAndProposeName(input, preferredLanguage, std::move(stop), std::move(done));
}

void SmartRenameAdapter::apply(const RenameProposal& proposal, RenameMode mode,
                               const std::filesystem::path& outputDirectory,
                               std::shared_ptr<const FileRenameAccessProviding> access, std::stop_token stop,
                               Completion<ProcessedArtifact> done) {
    engine_.apply(proposal, mode, outputDirectory, std::move(access), std::move(stop), std::move(done));
}

void SmartRenameAdapter::extractText(const std::filesystem::path& input, std::stop_token stop,
                                     Completion<std::string> done) {
    ocr_.extractText(input, std::move(stop), std::move(done));
}

void SmartRenameAdapter::undoRename(const ProcessedArtifact& renamed,
                                    std::shared_ptr<const FileRenameAccessProviding> access,
                                    Completion<std::filesystem::path> done) {
    // The engine's own applier was built without pool_, so a separate one carries it here. It is a
    // temporary that ends with this statement; only the undo manager behind it is shared.
    RenameApplier(engine_.applier().sharedUndoManager(), pool_)
        .undoRename(renamed, std::move(access), std::move(done));
}

} // namespace quillory
