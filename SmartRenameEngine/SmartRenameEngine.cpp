// SPDX-License-Identifier: GPL-3.0-or-later
// Proposing runs in two steps on the thread pool: recognition under a shared permit, then the naming without
// it. Applying is RenameApplier's.
#include "SmartRenameEngine.h"

#include "Cancellation.h"
#include "DeadlineRace.h"
#include "DeterministicOCRFilenameBuilder.h"
#include "Executor.h"
#include "FilenameModelReply.h"
#include "FilenameValidator.h"
#include "LabelFields.h"
#include "MediaKind.h"
#include "NoLanguageModel.h"
#include "RenameTextSupport.h"
#include "RenameVocabulary.h"
#include "SensitiveFilenameSanitizer.h"
#include "UnicodeText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace quillory {
namespace {

// Turns the recognised lines of a file into a RenameProposal. The asynchronous and the blocking
// entry point both take the file's signature, obtain the lines and then meet in proposeName. There
// the deterministic builder makes a candidate first, because its language and category also shape
// the model's request; modelName may then replace the candidate's name, and the chosen one is
// scrubbed and cleaned. A failed model attempt never fails the proposal, but a cancellation does.
// Applying and undoing go straight to applier_.
std::string extensionWithoutDot(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    // The empty case is kept apart because substr(1) on an empty string throws. "a.tar.GZ" gives
    // "GZ", and ".profile" gives an empty string, since a leading dot starts no extension.
    return extension.empty() ? extension : extension.substr(1);
}

} // namespace

SmartRenameEngine::SmartRenameEngine(Options options, std::shared_ptr<RenameUndoManager> undoManager)
    : SmartRenameEngine(std::move(options), std::move(undoManager), TextRecognitionService(),
                        std::make_shared<NoLanguageModel>()) {}

SmartRenameEngine::SmartRenameEngine(Options options, std::shared_ptr<RenameUndoManager> undoManager,
                                     TextRecognitionService ocr,
                                     std::shared_ptr<FilenameLanguageModel> generator)
    : applier_(std::move(undoManager)), options_(std::move(options)), ocr_(std::move(ocr)),
      generator_(std::move(generator)) {}

// Answers for NoLanguageModel, the generator of the shorter constructor, and not for a generator
// handed to the longer one.
bool SmartRenameEngine::isLanguageModelAvailable() {
    return NoLanguageModel::isLanguageModelAvailable();
}

// The callback holds a copy of the engine, so the engine it was called on may be gone before
// recognition ends. `done` is used on one path only: called with the error when recognition fails,
// or moved into the second job, which then reports the result.
void SmartRenameEngine::analyzeAndProposeName(const std::filesystem::path& input,
                                              const std::optional<std::string>& preferredLanguage,
                                              std::stop_token stop, Completion<RenameProposal> done) {
    // The recogniser's own entry point holds the permit only while it reads; the naming (and any model call
    // with its deadline) runs as a second job after the permit is back. The file's identity is taken before
    // its text is read.
    ocr_.recognizeLines(
        input, stop,
        [engine = *this, input, preferredLanguage, stop, signature = FileSignature::of(input),
         done = std::move(done)](Outcome<std::vector<OCRTextLine>> recognised) mutable {
            if (!succeeded(recognised)) {
                // Index 1 of an Outcome is the error, so the recogniser's failure is passed on as
                // it is, only under another result type.
                done(Outcome<RenameProposal>(std::in_place_index<1>, std::get<1>(std::move(recognised))));
                return;
            }
            runDetachedCancellable<RenameProposal>(
                ThreadPool::shared(), std::move(stop),
                [engine = std::move(engine), input, preferredLanguage, signature,
                 lines = std::get<0>(std::move(recognised))](std::stop_token token) {
                    RenameProposal proposal = engine.proposeName(input, lines, preferredLanguage, token);
                    // proposeName sees lines rather than the file's state, so each of its two
                    // callers fills in the signature it took beforehand.
                    proposal.sourceSignature = signature;
                    return proposal;
                },
                std::move(done));
        });
}

void SmartRenameEngine::apply(const RenameProposal& proposal, RenameMode mode,
                              const std::filesystem::path& outputDirectory,
                              std::shared_ptr<const FileRenameAccessProviding> access, std::stop_token stop,
                              Completion<ProcessedArtifact> done) const {
    applier_.apply(proposal, mode, outputDirectory, std::move(access), std::move(stop), std::move(done));
}

void SmartRenameEngine::undo(const Uuid& recordID, std::shared_ptr<const FileRenameAccessProviding> access,
                             std::stop_token stop, Completion<std::filesystem::path> done) const {
    applier_.undo(recordID, std::move(access), std::move(stop), std::move(done));
}

RenameProposal
SmartRenameEngine::analyzeAndProposeNameSynchronously(const std::filesystem::path& input,
                                                      const std::optional<std::string>& preferredLanguage,
                                                      std::stop_token stop) const {
    // Taken before recognition: if the file is replaced while it is being read, the proposal still
    // carries the identity of the earlier file. Swapping these two lines would lose that.
    const std::optional<FileSignature> signature = FileSignature::of(input);
    const std::vector<OCRTextLine> lines = ocr_.recognizeLinesSynchronously(input, stop);
    RenameProposal proposal = proposeName(input, lines, preferredLanguage, stop);
    proposal.sourceSignature = signature;
    return proposal;
}

// Needs no recogniser, so it can run on lines from either entry point. It throws on cancellation
// and when the lines hold no text; a model that does not answer is no error here.
RenameProposal SmartRenameEngine::proposeName(const std::filesystem::path& input,
                                              const std::vector<OCRTextLine>& lines,
                                              const std::optional<std::string>& preferredLanguage,
                                              std::stop_token stop) const {
    checkCancellation(stop);
    std::string text = TextRecognitionService::joinedText(lines);
    // Lines made up of blanks and line breaks alone count as no text, and the proposal ends before
    // any name is built from the date only.
    if (UnicodeText::trimmingBlanksAndNewlines(text).empty()) {
        throw QuilloryError::noTextRecognized();
    }
    const Date date = options_.fileDate ? options_.fileDate(input) : RenameTextSupport::fileDate(input);
    const bool isDocument = mediaKindForFile(input) == MediaKind::pdf;
    // A view into the caller's string, not a copy; it is used only within this call, while that
    // string is alive.
    std::optional<std::string_view> preferred;
    if (preferredLanguage) {
        preferred = *preferredLanguage;
    }
    const DeterministicOCRFilenameBuilder::Candidate candidate =
        DeterministicOCRFilenameBuilder::buildCandidate(lines, date, preferred, isDocument);

    std::string chosen = candidate.name;
    bool usedLanguageModel = false;
    // The builder has already run, so its name is at hand whenever this returns nothing.
    if (std::optional<std::string> named =
            modelName(lines, date, candidate.language, candidate.category, stop)) {
        chosen = std::move(*named);
        usedLanguageModel = true;
    }
    // The model's name gets the same last scrub as the builder's; the builder's own is unchanged by it.
    const std::string language(rawValue(candidate.language));
    // The order matters: the scrub can change the name, so the validator comes last and works on
    // the text that becomes the stem.
    std::string stem =
        FilenameValidator::sanitize(DeterministicOCRFilenameBuilder::scrubName(chosen), language);
    // The stem and the extension travel apart, the extension without its dot and in lower case:
    // "Scan.PDF" gives "pdf". The text is the joined recognition result, not the shortened one a
    // model is shown.
    return RenameProposal{
        input,           std::move(stem), UnicodeText::lowercased(extensionWithoutDot(input)),
        std::move(text), language,        usedLanguageModel};
}

std::optional<std::string> SmartRenameEngine::modelName(const std::vector<OCRTextLine>& lines, Date date,
                                                        NameLanguage language, RenameCategory category,
                                                        std::stop_token stop) const {
    // The null test has to precede the call on generator_. A reason being present means the model
    // cannot be used.
    if (!options_.useLanguageModel || !generator_ || generator_->languageModelUnavailableReason()) {
        return std::nullopt;
    }
    const std::string prefix = RenameTextSupport::datePrefix(date);
    std::optional<std::string> name;
    try {
        // The closure owns its share of the generator and a finished request, so it refers neither
        // to the engine nor to this call's lines. Building the request lies inside the try as
        // well, so a failure there also falls back to the builder's name.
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
    // Must stay outside the try, or the catch would swallow it and a cancelled job would go on
    // with the builder's name. It also runs after a good reply, so a stop that came in meanwhile
    // still ends the proposal.
    checkCancellation(stop);
    return name;
}

// Personal lines go first, then each line is scrubbed, and only what is left gets ranked and cut.
// So a removed or emptied line takes up none of the limited places.
FilenameModelRequest SmartRenameEngine::makeModelRequest(const std::vector<OCRTextLine>& lines,
                                                         const std::string& datePrefix,
                                                         NameLanguage language, RenameCategory category) {
    std::vector<OCRTextLine> kept;
    for (const OCRTextLine& line : LabelFields::removingPersonalLines(lines)) {
        std::string text = UnicodeText::trimmingBlanksAndNewlines(
            SensitiveFilenameSanitizer::sanitize(RenameTextSupport::cappedForMatching(line.text)));
        if (text.empty()) {
            continue;
        }
        OCRTextLine scrubbed = line;
        scrubbed.text = std::move(text);
        kept.push_back(std::move(scrubbed));
    }
    // A stable sort, so lines of equal prominence keep the order they came in and the same page
    // gives the same request.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const OCRTextLine& a, const OCRTextLine& b) { return a.prominence > b.prominence; });

    FilenameModelRequest request;
    request.datePrefix = datePrefix;
    request.language = language;
    // Screenshot and document are sent as "unknown" rather than as a hint. Other categories use
    // the English label, whatever language the name is to be in.
    request.categoryHint = category == RenameCategory::screenshot || category == RenameCategory::document
                               ? std::string("unknown")
                               : std::string(RenameVocabulary::label(category, NameLanguage::en));
    // Relies on the sort above. The smaller bound covers short pages: two kept lines give two
    // entries.
    for (std::size_t i = 0; i < std::min(kLargestTextCount, kept.size()); ++i) {
        request.largestText.push_back(kept[i].text);
    }
    // Still in order of prominence, so the cut drops the least prominent lines: of 55 kept lines,
    // the last 15 go. It has to come before joinedText.
    if (kept.size() > kModelLineLimit) {
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(kModelLineLimit), kept.end());
    }
    // joinedText puts the kept lines back into reading order.
    std::string text = TextRecognitionService::joinedText(kept);
    // Counts graphemes, not bytes, so the cut never splits a character made of several code
    // points.
    if (UnicodeText::graphemeCount(text) > kModelTextLimit) {
        text = UnicodeText::prefixGraphemes(text, kModelTextLimit);
    }
    // The lines were scrubbed one at a time; this pass sees them joined, and so also what is
    // spread over neighbouring lines.
    request.text = SensitiveFilenameSanitizer::sanitize(text);
    return request;
}

std::string SmartRenameEngine::cleanedExtension(std::string_view extension) {
    return RenameApplier::cleanedExtension(extension);
}

ProcessedArtifact SmartRenameEngine::applySynchronously(const RenameProposal& proposal, RenameMode mode,
                                                        const std::filesystem::path& outputDirectory,
                                                        const FileRenameAccessProviding& access,
                                                        std::stop_token stop) const {
    return applier_.applySynchronously(proposal, mode, outputDirectory, access, std::move(stop));
}

} // namespace quillory
