// SPDX-License-Identifier: GPL-3.0-or-later
// Applying a proposed name and taking a rename in place back: file-system operations on the user's folders,
// which the application does itself (reading a file's text for the name happens in the engine worker).
// A renamed copy goes into a session folder; a rename in place asks the access provider first and leaves an
// undo record when the name changed. Applying re-cleans the proposal's stem and extension, because a
// proposal may have been edited or stored since it was made, and the result must always be one plain file
// name inside the intended folder.
#pragma once

#include "CancellableWork.h"
#include "EngineProtocols.h"
#include "ProcessedArtifact.h"
#include "RenameUndoManager.h"

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace quillory {

// The keys renaming adds to a result's metadata (besides ArtifactMetadataKey::usedLanguageModel).
namespace SmartRenameMetadataKey {
// "inPlace" or "safeCopy".
inline constexpr const char* renameMode = "renameMode";
// The undo record's UUID text; present only after a rename in place that changed the name.
inline constexpr const char* undoRecordID = ArtifactMetadataKey::renameUndoRecordID;
} // namespace SmartRenameMetadataKey

class RenameApplier {
public:
    static constexpr std::size_t kExtensionLimit = 10;

    // `pool` runs the calls and the immediate refusals of undoRename (completions are never called inline).
    explicit RenameApplier(std::shared_ptr<RenameUndoManager> undoManager,
                           Executor& pool = ThreadPool::shared());

    [[nodiscard]] RenameUndoManager& undoManager() const { return *undoManager_; }
    [[nodiscard]] const std::shared_ptr<RenameUndoManager>& sharedUndoManager() const { return undoManager_; }

    // applySynchronously on the pool; `done` runs on a pool thread.
    void apply(const RenameProposal& proposal, RenameMode mode, const std::filesystem::path& outputDirectory,
               std::shared_ptr<const FileRenameAccessProviding> access, std::stop_token stop,
               Completion<ProcessedArtifact> done) const;
    // Takes back the rename in place of `recordID` on the pool. Yields where the file now lies.
    void undo(const Uuid& recordID, std::shared_ptr<const FileRenameAccessProviding> access,
              std::stop_token stop, Completion<std::filesystem::path> done) const;
    // undo with the record named by a result's "renameUndoRecordID"; a result without a readable one fails
    // with nothingToUndo and touches no file. Never cancelled: a file half moved back is worse than one
    // moved back.
    void undoRename(const ProcessedArtifact& renamed, std::shared_ptr<const FileRenameAccessProviding> access,
                    Completion<std::filesystem::path> done) const;

    // Throws QuilloryError (renameSourceMissing, renameAccessDenied, outputWriteFailed), the access
    // provider's errors, or CancellationError before anything was touched.
    [[nodiscard]] ProcessedArtifact applySynchronously(const RenameProposal& proposal, RenameMode mode,
                                                       const std::filesystem::path& outputDirectory,
                                                       const FileRenameAccessProviding& access,
                                                       std::stop_token stop) const;

    // Lower-cased ASCII letters and digits of an extension, at most 10; empty means no extension at all.
    [[nodiscard]] static std::string cleanedExtension(std::string_view extension);

private:
    [[nodiscard]] ProcessedArtifact renamedCopy(const RenameProposal& proposal, const std::string& stem,
                                                const std::string& extension,
                                                const std::filesystem::path& outputDirectory,
                                                ArtifactMetadata metadata, std::stop_token stop) const;
    [[nodiscard]] ProcessedArtifact renameInPlace(const RenameProposal& proposal, const std::string& stem,
                                                  const std::string& extension,
                                                  const FileRenameAccessProviding& access,
                                                  ArtifactMetadata metadata, std::stop_token stop) const;

    std::shared_ptr<RenameUndoManager> undoManager_;
    Executor* pool_;
};

} // namespace quillory
