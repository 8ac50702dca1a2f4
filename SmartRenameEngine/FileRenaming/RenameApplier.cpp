// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenameApplier.h"

#include "Cancellation.h"
#include "FileSizing.h"
#include "FilenameValidator.h"
#include "OutputNaming.h"
#include "PathFacts.h"
#include "PrivateFiles.h"
#include "QuilloryError.h"
#include "RenameExecution.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>

namespace quillory {
namespace {

// Carries out a rename proposal, as a renamed copy in an output folder or as a rename of the
// original, and undoes renames. `apply` and `undo` hand a closure that owns its data to the pool,
// and the outcome goes to the `Completion`. Both modes share one path that cleans the stem and
// extension, then check that the file is still the one the proposal was made for. An in-place
// rename pushes a record onto the shared undo history and puts its id into the artifact's
// metadata.
std::string fileName(const std::string& stem, const std::string& extension) {
    return extension.empty() ? stem : stem + "." + extension;
}

// A failed query counts as writable, so the caller then reports a plain refusal of access.
bool isOnReadOnlyVolume(const std::filesystem::path& folder) {
    struct statvfs volume {};
    return ::statvfs(folder.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
}

} // namespace

// The pool is held by plain pointer and must outlive this object and every copy of it; copies
// share one undo history.
RenameApplier::RenameApplier(std::shared_ptr<RenameUndoManager> undoManager, Executor& pool)
    : undoManager_(std::move(undoManager)), pool_(&pool) {
    // Tests the member, because the parameter has been moved from by now.
    if (!undoManager_) {
        throw std::invalid_argument("renaming needs an undo history");
    }
}

void RenameApplier::apply(const RenameProposal& proposal, RenameMode mode,
                          const std::filesystem::path& outputDirectory,
                          std::shared_ptr<const FileRenameAccessProviding> access, std::stop_token stop,
                          Completion<ProcessedArtifact> done) const {
    // The closure takes a copy of the applier and of the arguments, since the work may run after
    // this call has returned and the caller's objects are gone.
    runGated<ProcessedArtifact>(
        nullptr, *pool_, std::move(stop),
        [applier = *this, proposal, mode, outputDirectory,
         access = std::move(access)](std::stop_token token) {
            // Checked for both modes, although only the in-place rename uses the provider.
            if (!access) {
                throw std::invalid_argument("applying a proposal needs a rename-access provider");
            }
            return applier.applySynchronously(proposal, mode, outputDirectory, *access, token);
        },
        std::move(done));
}

void RenameApplier::undo(const Uuid& recordID, std::shared_ptr<const FileRenameAccessProviding> access,
                         std::stop_token stop, Completion<std::filesystem::path> done) const {
    runGated<std::filesystem::path>(
        nullptr, *pool_, std::move(stop),
        [manager = undoManager_, recordID, access = std::move(access)](std::stop_token token) {
            if (!access) {
                throw std::invalid_argument("undoing a rename needs a rename-access provider");
            }
            // The last point at which an undo can be cancelled: the manager isn't given the token.
            checkCancellation(token);
            return manager->undo(recordID, *access);
        },
        std::move(done));
}

void RenameApplier::undoRename(const ProcessedArtifact& renamed,
                               std::shared_ptr<const FileRenameAccessProviding> access,
                               Completion<std::filesystem::path> done) const {
    // Stays empty both when the metadata has no entry and when its text doesn't parse as an id;
    // either way there is nothing to undo.
    std::optional<Uuid> recordID;
    const auto entry = renamed.metadata.find(ArtifactMetadataKey::renameUndoRecordID);
    if (entry != renamed.metadata.end()) {
        recordID = Uuid::parse(entry->second);
    }
    if (!recordID) {
        // The failure takes the same route as any other result, through the pool to `done`, so
        // callers need only one place to handle errors.
        runDetachedCancellable<std::filesystem::path>(
            *pool_, {},
            [](std::stop_token) -> std::filesystem::path { throw QuilloryError::nothingToUndo(); },
            std::move(done));
        return;
    }
    // The empty stop token means a caller can't cancel an undo started this way.
    undo(*recordID, std::move(access), {}, std::move(done));
}

// Keeps ASCII letters and digits only, lowered, up to `kExtensionLimit` of them: "Tar.GZ" becomes
// "targz" if the limit allows. The result may be empty, in which case `fileName` adds no dot.
std::string RenameApplier::cleanedExtension(std::string_view extension) {
    std::string cleaned;
    for (const char byte : extension) {
        const auto c = static_cast<unsigned char>(byte);
        const bool digit = c >= '0' && c <= '9';
        const bool upper = c >= 'A' && c <= 'Z';
        const bool lower = c >= 'a' && c <= 'z';
        if (!digit && !upper && !lower) {
            continue; // bytes of non-ASCII characters are dropped with them
        }
        cleaned.push_back(upper ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
        if (cleaned.size() == kExtensionLimit) {
            break;
        }
    }
    return cleaned;
}

namespace {

// A file put under the proposal's name after its text was read is another file: the name was not made for it.
bool isFileTheProposalWasMadeFor(const RenameProposal& proposal) {
    // A proposal that carries no signature can't be compared and is accepted for whatever file is
    // at its path.
    return !proposal.sourceSignature || FileSignature::of(proposal.originalURL) == proposal.sourceSignature;
}

} // namespace

ProcessedArtifact RenameApplier::applySynchronously(const RenameProposal& proposal, RenameMode mode,
                                                    const std::filesystem::path& outputDirectory,
                                                    const FileRenameAccessProviding& access,
                                                    std::stop_token stop) const {
    checkCancellation(stop);
    // Cleaned again (not scrubbed again): the stem can hold no folder part and can't start with a dot.
    const std::string stem = FilenameValidator::sanitize(proposal.proposedStem, proposal.nameLanguage);
    const std::string extension = cleanedExtension(proposal.fileExtension);
    // Both modes start from these entries; the in-place rename may add the id of its undo record.
    ArtifactMetadata metadata{
        {ArtifactMetadataKey::usedLanguageModel, proposal.usedLanguageModel ? "true" : "false"},
        {SmartRenameMetadataKey::renameMode, std::string(rawValue(mode))},
    };
    if (mode == RenameMode::safeCopy) {
        return renamedCopy(proposal, stem, extension, outputDirectory, std::move(metadata), stop);
    }
    return renameInPlace(proposal, stem, extension, access, std::move(metadata), stop);
}

ProcessedArtifact RenameApplier::renamedCopy(const RenameProposal& proposal, const std::string& stem,
                                             const std::string& extension,
                                             const std::filesystem::path& outputDirectory,
                                             ArtifactMetadata metadata, std::stop_token stop) const {
    const std::filesystem::path& original = proposal.originalURL;
    // A replaced file is reported like a missing one, since the file that the proposal describes
    // is no longer there.
    if (!itemExists(original) || !isFileTheProposalWasMadeFor(proposal)) {
        throw QuilloryError::renameSourceMissing(lastComponent(original));
    }
    checkCancellation(stop);
    if (const int failure = PrivateFiles::createFolders(outputDirectory); failure != 0) {
        // The session folder means nothing to the user: the message names the file being copied.
        throw QuilloryError::outputWriteFailed(lastComponent(outputDirectory), failure)
            .concerning(lastComponent(original));
    }
    // The last check before the copy. Cancelling later must not discard a finished result.
    checkCancellation(stop);
    // Once the copy exists it is the result: the original was never touched and the copy is complete.
    std::filesystem::path copy;
    try {
        // The free name is worked out inside the callback, when `copyExclusive` asks for it, not
        // beforehand.
        copy = copyExclusive(original,
                             [&] { return OutputNaming::uniqueURL(outputDirectory, stem, extension); });
    } catch (const QuilloryError& error) {
        // Other failures keep their kind and only gain the name of the file being copied.
        if (error.errorCase() != QuilloryError::Case::renameAccessDenied) {
            throw error.concerning(lastComponent(original));
        }
        // The copy goes into the session folder, not into one of the user's: a refusal there is a result
        // that can't be saved, not a rename the user could allow.
        const int cause = isOnReadOnlyVolume(outputDirectory) ? EROFS : EACCES;
        throw QuilloryError::outputWriteFailed(error.text(), cause).concerning(lastComponent(original));
    }
    return ProcessedArtifact::make(original, copy, DropActionKind::smartRename, proposal.extractedText,
                                   std::move(metadata));
}

ProcessedArtifact RenameApplier::renameInPlace(const RenameProposal& proposal, const std::string& stem,
                                               const std::string& extension,
                                               const FileRenameAccessProviding& access,
                                               ArtifactMetadata metadata, std::stop_token stop) const {
    const std::filesystem::path& original = proposal.originalURL;
    const std::filesystem::path folder = original.parent_path();
    // Asked before anything is touched, so a refusal names the folder and leaves the file as it
    // was.
    if (!access.canRenameInPlace(folder)) {
        throw QuilloryError::renameAccessDenied(lastComponent(folder));
    }
    // No check follows this one: once the file has its new name, the undo record must be written
    // too, and a cancellation between the two would leave a rename that can't be undone.
    checkCancellation(stop);

    struct Renamed {
        std::filesystem::path url;
        std::int64_t size = 0;
        std::optional<FileSignature> identity;
    };
    const Renamed renamed = access.withAccess(folder, [&]() -> Renamed {
        if (!itemExists(original) || !isFileTheProposalWasMadeFor(proposal)) {
            throw QuilloryError::renameSourceMissing(lastComponent(original));
        }
        // Size and signature are taken before the rename, while the file is still at the original
        // path. `url` starts as that path and changes only if a rename happens.
        Renamed result{original, FileSizing::byteCount(original), FileSignature::of(original)};
        const std::filesystem::path target = folder / fileName(stem, extension);
        // The file already has the wanted name, so it stays put. Without this exit the code would
        // go on to rename a file to itself.
        if (target.filename() == original.filename()) {
            return result;
        }
        // The target may be the file itself under another letter case; renameExclusive tells that apart from
        // another hard link of the same file, which counts as taken.
        std::optional<std::filesystem::path> preferred;
        // When another file holds the target name, `preferred` stays empty and the callback below
        // supplies a unique one.
        if (!itemExists(target) || isSameFile(target, original)) {
            preferred = target;
        }
        result.url = renameExclusive(original, preferred,
                                     [&] { return OutputNaming::uniqueURL(folder, stem, extension); });
        return result;
    });

    const Date now = std::chrono::system_clock::now();
    // An unchanged path means nothing was renamed, so no record is pushed and the metadata gets no
    // id.
    if (renamed.url != original) {
        // The signature taken before the rename goes into the record, tying the undo to that file
        // and not just to its path.
        const RenameUndoRecord record{Uuid::random(), original, renamed.url, now, renamed.identity};
        undoManager_->push(record);
        metadata[SmartRenameMetadataKey::undoRecordID] = record.id.text();
    }
    // Made directly: the source and the output are one file, so both sizes are its size.
    return ProcessedArtifact{Uuid::random(),
                             original,
                             renamed.url,
                             {DropActionKind::smartRename},
                             SizeDeltaMetrics{renamed.size, renamed.size},
                             proposal.extractedText,
                             std::move(metadata),
                             now};
}

} // namespace quillory
