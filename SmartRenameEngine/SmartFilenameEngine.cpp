// SPDX-License-Identifier: GPL-3.0-or-later
// Proposing runs in two steps on the worker pool: recognition under a shared permit, then the naming without
// it. Applying re-cleans the proposal's stem and extension, because a proposal may have been edited or stored
// since it was made, and the result must always be one plain file name inside the intended folder.
#include "SmartFilenameEngine.h"

#include "Cancellation.h"
#include "DeadlineRace.h"
#include "DeterministicOCRFilenameBuilder.h"
#include "Executor.h"
#include "FileSizing.h"
#include "FilenameModelReply.h"
#include "FilenameValidator.h"
#include "LabelFields.h"
#include "MediaKind.h"
#include "OnDeviceFilenameGenerator.h"
#include "OutputNaming.h"
#include "PathFacts.h"
#include "PrivateFiles.h"
#include "RenameExecution.h"
#include "RenameTextSupport.h"
#include "RenameVocabulary.h"
#include "SensitiveFilenameSanitizer.h"
#include "UnicodeText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>

namespace quillory {
namespace {

// The path's extension keeps its dot, so "shot.PNG" gives ".PNG" and then "PNG". The empty case
// must be answered first, because substr(1) on an empty string throws std::out_of_range.
std::string extensionWithoutDot(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

// An empty extension adds no dot: stem "notes" with "" stays "notes", and with "txt" it becomes
// "notes.txt".
std::string fileName(const std::string& stem, const std::string& extension) {
    return extension.empty() ? stem : stem + "." + extension;
}

} // namespace

// Delegates to the constructor below, so the check for a missing undo history applies here as
// well.
SmartFilenameEngine::SmartFilenameEngine(Options options, std::shared_ptr<RenameUndoManager> undoManager)
    : SmartFilenameEngine(std::move(options), std::move(undoManager), VisionOCRService(),
                          std::make_shared<OnDeviceFilenameGenerator>()) {}

// Takes the recogniser and the generator from outside. A null generator is accepted, because
// modelName() treats it as having no model; a null undo history is not.
SmartFilenameEngine::SmartFilenameEngine(Options options, std::shared_ptr<RenameUndoManager> undoManager,
                                         VisionOCRService ocr,
                                         std::shared_ptr<FilenameModelGenerating> generator)
    : undoManager_(std::move(undoManager)), options_(std::move(options)), ocr_(std::move(ocr)),
      generator_(std::move(generator)) {
    // Tests the member, not the parameter, which has been moved from by now.
    if (!undoManager_) {
        throw std::invalid_argument("SmartFilenameEngine needs an undo history");
    }
}

bool SmartFilenameEngine::isOnDeviceModelAvailable() {
    return OnDeviceFilenameGenerator::isOnDeviceModelAvailable();
}

// Both jobs carry a copy of the engine instead of a pointer to it, so the caller's engine may be
// gone before the name is ready. The copies share one undo history and one generator through their
// shared pointers.
void SmartFilenameEngine::analyzeAndProposeName(const std::filesystem::path& input,
                                                const std::optional<std::string>& preferredLanguage,
                                                std::stop_token stop, Completion<RenameProposal> done) {
    // The recogniser's own entry point holds the permit only while it reads; the naming (and any model call
    // with its deadline) runs as a second job after the permit is back. The file's identity is taken before
    // its text is read.
    ocr_.recognizeLines(
        input, stop,
        [engine = *this, input, preferredLanguage, stop, signature = FileSignature::of(input),
         done = std::move(done)](Outcome<std::vector<OCRTextLine>> recognised) mutable {
            // A failed recognition ends here: its error is handed on as alternative 1 of the
            // outcome, no naming job is started, and done is used up, hence the return.
            if (!succeeded(recognised)) {
                done(Outcome<RenameProposal>(std::in_place_index<1>, std::get<1>(std::move(recognised))));
                return;
            }
            runDetachedCancellable<RenameProposal>(
                WorkerPool::shared(), std::move(stop),
                [engine = std::move(engine), input, preferredLanguage, signature,
                 lines = std::get<0>(std::move(recognised))](std::stop_token token) {
                    RenameProposal proposal = engine.proposeName(input, lines, preferredLanguage, token);
                    // proposeName() leaves the signature unset. The one stored here dates from
                    // before recognition, so a file swapped in while the text was being read no
                    // longer matches when the proposal is applied.
                    proposal.sourceSignature = signature;
                    return proposal;
                },
                std::move(done));
        });
}

// The proposal, the folder and the engine are copied into the job, and the job shares ownership of
// the access provider, so nothing of the caller's has to outlive this call.
void SmartFilenameEngine::apply(const RenameProposal& proposal, RenameMode mode,
                                const std::filesystem::path& outputDirectory,
                                std::shared_ptr<const FileRenameAccessProviding> access, std::stop_token stop,
                                Completion<ProcessedArtifact> done) const {
    runGated<ProcessedArtifact>(
        nullptr, WorkerPool::shared(), std::move(stop),
        [engine = *this, proposal, mode, outputDirectory, access = std::move(access)](std::stop_token token) {
            // Has to come before *access is formed below, since applySynchronously() takes a
            // reference and can't check for null itself.
            if (!access) {
                throw std::invalid_argument("applying a proposal needs a rename-access provider");
            }
            return engine.applySynchronously(proposal, mode, outputDirectory, *access, token);
        },
        std::move(done));
}

// Captures the undo history alone, not the engine: the record holds what is needed to move the
// file back.
void SmartFilenameEngine::undo(const Uuid& recordID, std::shared_ptr<const FileRenameAccessProviding> access,
                               std::stop_token stop, Completion<std::filesystem::path> done) const {
    runGated<std::filesystem::path>(
        nullptr, WorkerPool::shared(), std::move(stop),
        [manager = undoManager_, recordID, access = std::move(access)](std::stop_token token) {
            if (!access) {
                throw std::invalid_argument("undoing a rename needs a rename-access provider");
            }
            // The last look at the stop token. The history isn't given the token, so a stop
            // requested after this point doesn't reach the undo.
            checkCancellation(token);
            return manager->undo(recordID, *access);
        },
        std::move(done));
}

// The same steps as analyzeAndProposeName(), one after the other on the calling thread, with the
// result returned and failures thrown.
RenameProposal
SmartFilenameEngine::analyzeAndProposeNameSynchronously(const std::filesystem::path& input,
                                                        const std::optional<std::string>& preferredLanguage,
                                                        std::stop_token stop) const {
    // Taken before recognition for the same reason as in the asynchronous path: it must describe
    // the file whose text is read, not one that replaced it meanwhile.
    const std::optional<FileSignature> signature = FileSignature::of(input);
    const std::vector<OCRTextLine> lines = ocr_.recognizeLinesSynchronously(input, stop);
    RenameProposal proposal = proposeName(input, lines, preferredLanguage, stop);
    proposal.sourceSignature = signature;
    return proposal;
}

// Builds the deterministic name first in every case, then lets a model name replace it if there is
// one. A model that is off, slow or failing therefore costs no more than its better wording. The
// callers fill in sourceSignature afterwards.
RenameProposal SmartFilenameEngine::proposeName(const std::filesystem::path& input,
                                                const std::vector<OCRTextLine>& lines,
                                                const std::optional<std::string>& preferredLanguage,
                                                std::stop_token stop) const {
    checkCancellation(stop);
    std::string text = VisionOCRService::joinedText(lines);
    // Trims a copy for the test, so lines holding nothing but blanks count as no text while the
    // joined text keeps its own spacing.
    if (UnicodeText::trimmingBlanksAndNewlines(text).empty()) {
        throw QuilloryError::noTextRecognized();
    }
    // A date source in the options takes precedence over the file's own date. The one date serves
    // both the builder and the model's prefix, so either name refers to the same day.
    const Date date = options_.fileDate ? options_.fileDate(input) : RenameTextSupport::fileDate(input);
    const bool isDocument = mediaKindForFile(input) == MediaKind::pdf;
    std::optional<std::string_view> preferred;
    if (preferredLanguage) {
        // A view into the caller's string, valid because preferredLanguage is a reference that
        // lasts for this whole call.
        preferred = *preferredLanguage;
    }
    const DeterministicOCRFilenameBuilder::Candidate candidate =
        DeterministicOCRFilenameBuilder::buildCandidate(lines, date, preferred, isDocument);

    std::string chosen = candidate.name;
    bool usedLanguageModel = false;
    // The builder's language and category steer the model too, so the candidate is needed even
    // when its name is replaced.
    if (std::optional<std::string> named =
            modelName(lines, date, candidate.language, candidate.category, stop)) {
        chosen = std::move(*named);
        usedLanguageModel = true;
    }
    // The model's name gets the same last scrub as the builder's; the builder's own is unchanged by it.
    const std::string language(rawValue(candidate.language));
    // The scrub runs before the validator, so the validator has the last word on whatever the
    // scrub leaves behind.
    std::string stem =
        FilenameValidator::sanitize(DeterministicOCRFilenameBuilder::scrubName(chosen), language);
    return RenameProposal{
        input,           std::move(stem), UnicodeText::lowercased(extensionWithoutDot(input)),
        std::move(text), language,        usedLanguageModel};
}

// An empty result means "use the builder's name" and covers a disabled, absent, unavailable or
// failing model. Cancellation is the exception: it leaves as a thrown error.
std::optional<std::string> SmartFilenameEngine::modelName(const std::vector<OCRTextLine>& lines, Date date,
                                                          NameLanguage language, RenameCategory category,
                                                          std::stop_token stop) const {
    // The order matters: the null test must precede the call through generator_. An engaged reason
    // means the model can't be used.
    if (!options_.useLanguageModel || !generator_ || generator_->languageModelUnavailableReason()) {
        return std::nullopt;
    }
    // Computed once, because the request and the cleaning of the reply must refer to the same
    // prefix.
    const std::string prefix = RenameTextSupport::datePrefix(date);
    std::optional<std::string> name;
    try {
        // The request is built while the closure is being created, before withDeadline starts, so
        // the scrubbing isn't charged to the model's time. It still happens inside the try, so a
        // failure there falls back to the builder's name as well. The closure shares ownership of
        // the generator and refers to nothing in this engine.
        const std::string reply = withDeadline<std::string>(
            options_.modelTimeout,
            [generator = generator_, request = makeModelRequest(lines, prefix, language, category)](
                std::stop_token token) { return generator->generate(request, token); },
            stop);
        name = FilenameModelReply::cleanModelResponse(reply, prefix, language);
    } catch (...) {
        // Unavailable, too slow, failed or cancelled: the builder's name stands in, and a cancellation is
        // reported just below.
        name.reset();
    }
    // The catch above also swallows a cancellation. Without this check, a cancelled request would
    // go on and come back as a finished proposal.
    checkCancellation(stop);
    return name;
}

// Prepares what the model may see: personal lines are removed, the rest are scrubbed one by one,
// ranked by prominence, cut to the limits and joined again. The steps depend on this order, since
// both cuts rely on the ranking and the ranking must see scrubbed lines.
FilenameModelRequest SmartFilenameEngine::makeModelRequest(const std::vector<OCRTextLine>& lines,
                                                           const std::string& datePrefix,
                                                           NameLanguage language, RenameCategory category) {
    std::vector<OCRTextLine> kept;
    for (const OCRTextLine& line : LabelFields::removingPersonalLines(lines)) {
        // Capped first, to bound what the rules have to scan. A line on which a rule runs out of
        // time comes back empty and is dropped by the check below, so it isn't sent unscrubbed.
        std::string text = UnicodeText::trimmingBlanksAndNewlines(
            SensitiveFilenameSanitizer::sanitize(RenameTextSupport::cappedForMatching(line.text)));
        if (text.empty()) {
            continue;
        }
        // Copies the whole line and swaps the text, because the sort needs its prominence and
        // joinedText needs its place on the page.
        OCRTextLine scrubbed = line;
        scrubbed.text = std::move(text);
        kept.push_back(std::move(scrubbed));
    }
    // Most prominent first. The sort is stable, so lines of equal prominence stay in the order
    // they arrived.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const OCRTextLine& a, const OCRTextLine& b) { return a.prominence > b.prominence; });

    FilenameModelRequest request;
    request.datePrefix = datePrefix;
    request.language = language;
    // The two general categories go out as "unknown" instead of as a hint. The others use their
    // English label, even when the name is wanted in another language.
    request.categoryHint = category == RenameCategory::screenshot || category == RenameCategory::document
                               ? std::string("unknown")
                               : std::string(RenameVocabulary::label(category, NameLanguage::en));
    // Relies on the sort above: the front of the list is the largest text. With fewer lines than
    // kLargestTextCount, std::min stops at the last one.
    for (std::size_t i = 0; i < std::min(kLargestTextCount, kept.size()); ++i) {
        request.largestText.push_back(kept[i].text);
    }
    // Cuts from the end, where the sort has put the least prominent lines. Cutting after
    // joinedText would lose the bottom of the page instead.
    if (kept.size() > kModelLineLimit) {
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(kModelLineLimit), kept.end());
    }
    // joinedText puts the kept lines back into reading order.
    std::string text = VisionOCRService::joinedText(kept);
    // Counted and cut in graphemes, not bytes, so the cut can't fall inside a multi-byte
    // character.
    if (UnicodeText::graphemeCount(text) > kModelTextLimit) {
        text = UnicodeText::prefixGraphemes(text, kModelTextLimit);
    }
    // A second scrub, because joining can bring together what the line-by-line pass saw only in
    // pieces, such as a number broken across two lines. It also covers the text as finally cut.
    request.text = SensitiveFilenameSanitizer::sanitize(text);
    return request;
}

// Keeps ASCII letters and digits, lowercased, up to kExtensionLimit. Dots and slashes fall away,
// so an edited extension can't add a folder part or a second suffix: "P/n.G" becomes "png". If
// nothing is left, fileName() leaves out the dot.
std::string SmartFilenameEngine::cleanedExtension(std::string_view extension) {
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
        // Counts the bytes kept, not those read, so dropped characters don't use up the limit.
        if (cleaned.size() == kExtensionLimit) {
            break;
        }
    }
    return cleaned;
}

namespace {

// A file put under the proposal's name after its text was read is another file: the name was not made for it.
bool isOnReadOnlyVolume(const std::filesystem::path& folder) {
    // The flags are read only after statvfs succeeds. If it fails, the answer is no, and the
    // caller reports a plain refusal instead of a read-only volume.
    struct statvfs volume {};
    return ::statvfs(folder.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
}

// Compares the file now at the path with the one whose text was read. A proposal without a
// signature is accepted as it stands; with one, a file that has no signature now compares unequal
// and is refused.
bool isFileTheProposalWasMadeFor(const RenameProposal& proposal) {
    return !proposal.sourceSignature || FileSignature::of(proposal.originalURL) == proposal.sourceSignature;
}

} // namespace

// Common entry for both modes: it cleans the name parts, starts the metadata and hands over. A
// mode other than safeCopy renames in place.
ProcessedArtifact SmartFilenameEngine::applySynchronously(const RenameProposal& proposal, RenameMode mode,
                                                          const std::filesystem::path& outputDirectory,
                                                          const FileRenameAccessProviding& access,
                                                          std::stop_token stop) const {
    checkCancellation(stop);
    // Cleaned again (not scrubbed again): the stem can hold no folder part and can't start with a dot.
    const std::string stem = FilenameValidator::sanitize(proposal.proposedStem, proposal.nameLanguage);
    const std::string extension = cleanedExtension(proposal.fileExtension);
    ArtifactMetadata metadata{
        {ArtifactMetadataKey::usedLanguageModel, proposal.usedLanguageModel ? "true" : "false"},
        {SmartRenameMetadataKey::renameMode, std::string(rawValue(mode))},
    };
    if (mode == RenameMode::safeCopy) {
        return renamedCopy(proposal, stem, extension, outputDirectory, std::move(metadata), stop);
    }
    return renameInPlace(proposal, stem, extension, access, std::move(metadata), stop);
}

ProcessedArtifact SmartFilenameEngine::renamedCopy(const RenameProposal& proposal, const std::string& stem,
                                                   const std::string& extension,
                                                   const std::filesystem::path& outputDirectory,
                                                   ArtifactMetadata metadata, std::stop_token stop) const {
    const std::filesystem::path& original = proposal.originalURL;
    // A replaced file is reported like a missing one, because the file that the name was made for
    // is no longer there.
    if (!itemExists(original) || !isFileTheProposalWasMadeFor(proposal)) {
        throw QuilloryError::renameSourceMissing(lastComponent(original));
    }
    checkCancellation(stop);
    // The result is an error number, with zero for success; it travels with the error as its
    // cause.
    if (const int failure = PrivateFiles::createFolders(outputDirectory); failure != 0) {
        // The session folder means nothing to the user: the message names the file being copied.
        throw QuilloryError::outputWriteFailed(lastComponent(outputDirectory), failure)
            .concerning(lastComponent(original));
    }
    checkCancellation(stop);
    // Once the copy exists it is the result: the original was never touched and the copy is complete.
    std::filesystem::path copy;
    try {
        // The name is passed as a function, not as a finished path, so copyExclusive can ask for a
        // fresh free name at the moment it needs one.
        copy = copyExclusive(original,
                             [&] { return OutputNaming::uniqueURL(outputDirectory, stem, extension); });
    } catch (const QuilloryError& error) {
        // Other errors of this type keep their case and just gain the name of the file being
        // copied. Exceptions of other types pass through untouched.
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

ProcessedArtifact SmartFilenameEngine::renameInPlace(const RenameProposal& proposal, const std::string& stem,
                                                     const std::string& extension,
                                                     const FileRenameAccessProviding& access,
                                                     ArtifactMetadata metadata, std::stop_token stop) const {
    const std::filesystem::path& original = proposal.originalURL;
    const std::filesystem::path folder = original.parent_path();
    // Asked before access is opened, so a refused folder is reported without touching the file.
    if (!access.canRenameInPlace(folder)) {
        throw QuilloryError::renameAccessDenied(lastComponent(folder));
    }
    checkCancellation(stop);

    // Carries out of the access block what the undo record and the artifact need, so the file
    // isn't read again after access has ended.
    struct Renamed {
        std::filesystem::path url;
        std::int64_t size = 0;
        std::optional<FileSignature> identity;
    };
    const Renamed renamed = access.withAccess(folder, [&]() -> Renamed {
        // Checked inside the access block, right before the rename, to keep the gap in which the
        // file could be swapped short.
        if (!itemExists(original) || !isFileTheProposalWasMadeFor(proposal)) {
            throw QuilloryError::renameSourceMissing(lastComponent(original));
        }
        // Size and identity are read under the old name, before the move; url starts as the
        // original and changes only if a rename takes place.
        Renamed result{original, FileSizing::byteCount(original), FileSignature::of(original)};
        const std::filesystem::path target = folder / fileName(stem, extension);
        // The file already has this name, so the unchanged url is returned and no undo record is
        // made below. The comparison is exact: "Shot.PNG" against "shot.png" differs and goes on
        // to the rename.
        if (target.filename() == original.filename()) {
            return result;
        }
        // The target may be the file itself under another letter case; renameExclusive tells that apart from
        // another hard link of the same file, which counts as taken.
        std::optional<std::filesystem::path> preferred;
        // Left empty when another file holds the name, which leaves the choice to uniqueURL. On a
        // volume that ignores case, "shot.png" appears to exist while it is really the original
        // "Shot.PNG"; isSameFile lets that change of case through.
        if (!itemExists(target) || isSameFile(target, original)) {
            preferred = target;
        }
        result.url = renameExclusive(original, preferred,
                                     [&] { return OutputNaming::uniqueURL(folder, stem, extension); });
        return result;
    });

    // One reading of the clock, so the undo record and the artifact carry the same time.
    const Date now = std::chrono::system_clock::now();
    // Reached only if the rename didn't throw, and there is no cancellation check from the rename
    // to here, so a stop request can't leave a renamed file without its undo record.
    if (renamed.url != original) {
        const RenameUndoRecord record{Uuid::random(), original, renamed.url, now, renamed.identity};
        undoManager_->push(record);
        // The caller finds the id here and passes it to undo() to restore the old name. Without a
        // rename, the key is absent.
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
