// SPDX-License-Identifier: GPL-3.0-or-later
// The application's one door to renaming, over the smart rename engine and the text recogniser. It
// forwards proposals, applying and text recognition unchanged; undoing a rename in place reads the undo
// record's id from the artifact, so an artifact that never carried one (or carries something else) fails
// with nothingToUndo before any file is touched.
#pragma once

#include "EngineProtocols.h"
#include "SmartRenameEngine.h"
#include "TextRecognitionService.h"

namespace quillory {

class SmartRenameAdapter final : public SmartRenameWorkflow {
public:
    // `pool` runs the immediate refusals of undoRename (completions are never called inline).
    SmartRenameAdapter(SmartRenameEngine engine, TextRecognitionService ocr,
                       Executor& pool = ThreadPool::shared());

    void analyzeAndProposeName(const std::filesystem::path& input,
                               const std::optional<std::string>& preferredLanguage, std::stop_token stop,
                               Completion<RenameProposal> done) override;
    void apply(const RenameProposal& proposal, RenameMode mode, const std::filesystem::path& outputDirectory,
               std::shared_ptr<const FileRenameAccessProviding> access, std::stop_token stop,
               Completion<ProcessedArtifact> done) override;
    void extractText(const std::filesystem::path& input, std::stop_token stop,
                     Completion<std::string> done) override;
    void undoRename(const ProcessedArtifact& renamed, std::shared_ptr<const FileRenameAccessProviding> access,
                    Completion<std::filesystem::path> done) override;

    [[nodiscard]] const SmartRenameEngine& engine() const { return engine_; }

private:
    SmartRenameEngine engine_;
    TextRecognitionService ocr_;
    Executor& pool_;
};

} // namespace quillory
