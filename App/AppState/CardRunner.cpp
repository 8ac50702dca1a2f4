// SPDX-License-Identifier: GPL-3.0-or-later
#include "CardRunner.h"

#include "AppTexts.h"
#include "BackgroundFileWork.h"
#include "CardRun.h"
#include "PathContainment.h"
#include "PathFacts.h"
#include "ResultCard.h"

#include <algorithm>
#include <atomic>
#include <map>

namespace quillory {

// Runs a result card's action over its inputs and undoes its renames in place. Starting a run
// copies what the engines need into a job, and a pool thread makes the calls; their completions
// fill the run's mailbox, which is drained on the main thread and applied to the card. A rename
// takes two rounds: the proposal comes back first, and only then does the main thread start the
// rename. The card's token decides whether a run may still finish it, and stale files are deleted
// once no call is outstanding. An undo walks backwards over a snapshot of the outputs.
struct UndoPass {
    std::shared_ptr<ResultCard> card;
    std::vector<ProcessedArtifact> snapshot;
    std::shared_ptr<SmartRenameWorkflow> renamer;
    std::shared_ptr<const FileRenameAccessProviding> access;
    std::size_t next = 0; // counts down: the newest output is undone first
    std::vector<Uuid> restored;
};

namespace {

std::uint64_t nextRunToken() {
    static std::atomic<std::uint64_t> counter{0};
    // Counting starts at 1, so the 0 a fresh CardRun holds never equals a token given to a run.
    return ++counter;
}

template <class T> Outcome<T> failed(Failure failure) {
    // In an Outcome, index 0 is the value and index 1 the failure; the readers below rely on the
    // same order.
    return Outcome<T>(std::in_place_index<1>, std::move(failure));
}

// Two or more inputs, all of them PDFs, become one document. A single PDF or a mixed drop is
// compressed file by file.
bool isMultiPDFMerge(const RunJob& job) {
    return job.target.isCompression() && job.inputs.size() >= 2 &&
           std::all_of(job.inputKinds.begin(), job.inputKinds.end(),
                       [](MediaKind kind) { return kind == MediaKind::pdf; });
}

// The completion of an engine call that makes a new file: on the pool thread, chain the artifact after the
// previous card's output it was made from (this reads file sizes, so it stays off the main thread), then
// hand it to the mailbox.
Completion<ProcessedArtifact> artifactCompletion(const std::shared_ptr<RunMailbox>& mailbox,
                                                 std::size_t index,
                                                 std::optional<ProcessedArtifact> chainedAfter,
                                                 RunOutput::Kind kind = RunOutput::Kind::artifact) {
    return [mailbox, index, chainedAfter = std::move(chainedAfter),
            kind](Outcome<ProcessedArtifact> outcome) {
        if (!succeeded(outcome)) {
            mailbox->deliver(IndexedOutput{index, failed<RunOutput>(std::get<1>(std::move(outcome)))});
            return;
        }
        ProcessedArtifact artifact = std::get<0>(std::move(outcome));
        if (chainedAfter) {
            artifact = artifact.chained(*chainedAfter);
        }
        RunOutput output{kind, std::move(artifact), {}};
        mailbox->deliver(IndexedOutput{index, Outcome<RunOutput>(std::in_place_index<0>, std::move(output))});
    };
}

// Starts the engine call of one input (on the producer's pool thread).
void startInput(const RunJob& job, const std::shared_ptr<RunMailbox>& mailbox, const std::stop_token& stop,
                std::size_t index) {
    const std::filesystem::path& input = job.inputs[index];
    std::optional<ProcessedArtifact> chainedAfter;
    if (const auto position = job.chainedFrom[index]) {
        chainedAfter = job.previousOutputs[*position];
    }
    const auto fail = [&](const QuilloryError& error) {
        mailbox->deliver(IndexedOutput{index, failed<RunOutput>(Failure::from(error))});
    };
    // A stopped input still has to answer, because the run is retired only when its outstanding
    // count reaches zero. The producer therefore goes on through all inputs instead of leaving its
    // loop.
    if (stop.stop_requested()) {
        mailbox->deliver(IndexedOutput{index, failed<RunOutput>(Failure::cancelled())});
        return;
    }

    // Cases that return are settled here; those that break are decided below, first by the rename
    // check and then by the action kind.
    switch (job.target.targetCase()) {
    case DropTarget::Case::shelf:
        fail(QuilloryError::unsupportedFileType(lastComponent(input)));
        return;
    case DropTarget::Case::action:
    case DropTarget::Case::compress:
        break;
    case DropTarget::Case::beautify:
        job.engines.beautifier->exportFullResolution(input, job.beautifyConfig, job.outputDirectory, stop,
                                                     artifactCompletion(mailbox, index, chainedAfter));
        return;
    case DropTarget::Case::smartRenamePill:
        break;
    case DropTarget::Case::renameCopyText:
        job.engines.renamer->extractText(input, stop, [mailbox, index](Outcome<std::string> outcome) {
            if (!succeeded(outcome)) {
                mailbox->deliver(IndexedOutput{index, failed<RunOutput>(std::get<1>(std::move(outcome)))});
                return;
            }
            RunOutput output{RunOutput::Kind::text, {}, std::get<0>(std::move(outcome))};
            mailbox->deliver(
                IndexedOutput{index, Outcome<RunOutput>(std::in_place_index<0>, std::move(output))});
        });
        return;
    }

    // Only the proposal is requested here. Whether the file is then renamed is decided on the main
    // thread in startRename, where a cancellation or a re-run can still prevent it.
    if (job.target.isRename()) {
        job.engines.renamer->analyzeAndProposeName(
            input, job.preferredLanguage, stop, [mailbox, index](Outcome<RenameProposal> outcome) {
                if (!succeeded(outcome)) {
                    mailbox->deliver(
                        IndexedOutput{index, failed<RunOutput>(std::get<1>(std::move(outcome)))});
                    return;
                }
                mailbox->deliver(ProposalArrival{index, std::get<0>(std::move(outcome))});
            });
        return;
    }

    switch (job.target.actionKind()) {
    case DropActionKind::cutout:
        job.engines.cutout->process(input, job.cutoutOptions, job.outputDirectory, stop,
                                    artifactCompletion(mailbox, index, chainedAfter));
        return;
    case DropActionKind::beautify:
        job.engines.beautifier->exportFullResolution(input, job.beautifyConfig, job.outputDirectory, stop,
                                                     artifactCompletion(mailbox, index, chainedAfter));
        return;
    case DropActionKind::compress: {
        // A preset carried by the target wins over the default for the file's kind; a kind with no
        // default ends as an unsupported file.
        const std::optional<CompressionPreset> preset =
            job.target.presetPayload() ? job.target.presetPayload() : defaultPresetFor(job.inputKinds[index]);
        if (!preset) {
            fail(QuilloryError::unsupportedFileType(lastComponent(input)));
            return;
        }
        // Only a single-input card shows the engine's own progress; otherwise progress counts finished
        // inputs.
        ProgressHandler onProgress = [](double) {};
        if (job.inputs.size() == 1) {
            onProgress = [mailbox](double fraction) { mailbox->reportProgress(fraction); };
        }
        job.engines.compressor->compress(input, *preset, job.outputDirectory, std::move(onProgress), stop,
                                         artifactCompletion(mailbox, index, chainedAfter));
        return;
    }
    case DropActionKind::shelf:
    case DropActionKind::smartRename:
        fail(QuilloryError::unsupportedFileType(lastComponent(input)));
        return;
    }
}

} // namespace

// The executors are kept as references, so whoever owns them must keep them alive longer than the
// runner and longer than the engine calls that still post to them.
CardRunner::CardRunner(Dependencies dependencies, Hooks hooks)
    : engines_(std::move(dependencies.engines)), files_(std::move(dependencies.files)),
      main_(*dependencies.mainExecutor), pool_(*dependencies.pool), hooks_(std::move(hooks)) {}

// The runner's alive_ goes away with it, which turns jobs it has already posted to the main thread
// into no-ops.
CardRunner::~CardRunner() = default;

// Main thread only. Lambdas that run on other threads capture the executor itself (`main = &main_`), never
// reach it through the runner, which may be gone by then.
void CardRunner::postToMain(std::function<void()> job) const {
    main_.post([alive = std::weak_ptr<const bool>(alive_), job = std::move(job)] {
        // Checked when the job runs, not when it is posted, since the runner may be destroyed in
        // between.
        if (alive.lock()) {
            job();
        }
    });
}

// --- Runs -----------------------------------------------------------------------------------------------

void CardRunner::start(const CardPtr& card) {
    auto run = std::make_shared<CardRun>();
    auto built = std::make_shared<RunJob>();
    RunJob& job = *built;
    job.engines = engines_;
    job.inputs = card->inputs();
    job.inputKinds = card->inputKinds_;
    // Keeps the kinds parallel to the inputs: three inputs with two known kinds get "other" as the
    // third, which also rules out a PDF merge.
    job.inputKinds.resize(job.inputs.size(), MediaKind::other);
    job.target = card->target();
    job.outputDirectory = card->sessionDirectory();
    if (card->previous_) {
        job.previousOutputs = card->previous_->outputs();
    }
    // Each input is chained after the previous output that is the same file; an input that isn't one of
    // them (filtered drops keep their own order) is not chained at all.
    std::map<std::filesystem::path, std::size_t> previousByPath;
    for (std::size_t i = 0; i < job.previousOutputs.size(); ++i) {
        // Both sides are compared as standardized paths. If two earlier outputs share a path,
        // emplace keeps the first.
        previousByPath.emplace(standardizedPath(job.previousOutputs[i].outputURL), i);
    }
    job.chainedFrom.reserve(job.inputs.size());
    for (const auto& input : job.inputs) {
        const auto found = previousByPath.find(standardizedPath(input));
        job.chainedFrom.push_back(found == previousByPath.end() ? std::nullopt
                                                                : std::optional<std::size_t>(found->second));
    }
    job.cutoutOptions = card->cutoutOptions();
    job.beautifyConfig = card->beautifyConfig();
    // The preferences are read once, so a change made while the run is going affects only later
    // runs.
    const QuilloryPreferences& preferences = hooks_.preferences();
    job.preferredLanguage = languageCode(preferences.renameLanguage);
    job.renameInPlace = card->target().isRename() && preferences.renameMode == RenameMode::inPlace;
    job.access = hooks_.renameAccess();

    run->job = built;
    run->token = nextRunToken();
    run->card = card;
    run->isMerge = isMultiPDFMerge(job);
    // Counts expected answers, not files: five PDFs to merge make 1, five images make 5.
    run->outstanding = run->isMerge ? 1 : job.inputs.size();
    run->renameStarted.assign(job.inputs.size(), false);
    // The mailbox belongs to the run, so its wake-up holds the run weakly; a shared pointer would
    // form a cycle that keeps both alive for good.
    run->mailbox = std::make_shared<RunMailbox>(
        main_, [this, alive = std::weak_ptr<const bool>(alive_), weakRun = std::weak_ptr<CardRun>(run)] {
            const auto run = weakRun.lock();
            if (alive.lock() && run) {
                drainRun(run, false);
            }
        });
    // From here on, an earlier run of this card no longer matches its token and can't finish the
    // card.
    card->runToken_ = run->token;
    card->task_ = run;
    // This list owns the run, while the card refers to it only weakly. The run in turn keeps the
    // card alive.
    runs_.push_back(run);
    launch(run);
}

// Resets the card and starts its action again. The old output paths are collected before the card
// is cleared, because they are needed afterwards to delete the files.
void CardRunner::rerun(const CardPtr& card) {
    const std::vector<std::filesystem::path> earlierOutputs = card->outputURLs();
    const std::shared_ptr<CardRun> earlierRun = card->task_.lock();

    card->clearOutputs();
    card->setFailures({});
    card->setCompleted(0);
    card->setProgress(0);
    card->setState(ResultCard::State::running());

    if (earlierRun) {
        // The earlier run still has engine calls out, so its files are left to it and deleted in
        // retire, after the last call has answered.
        earlierRun->staleOutputs.insert(earlierRun->staleOutputs.end(), earlierOutputs.begin(),
                                        earlierOutputs.end());
        supersede(earlierRun);
    } else {
        // No earlier run is left, so the old outputs can be deleted at once.
        removeOutputs(earlierOutputs, card->sessionDirectory());
    }
    start(card);
}

void CardRunner::cancel(const ResultCard& card) {
    if (const auto run = card.task_.lock()) {
        cancelRun(run);
    }
}

void CardRunner::launch(const std::shared_ptr<CardRun>& run) {
    if (run->job->inputs.empty()) {
        // With no inputs nothing is outstanding, so the run is over immediately. Ending it through
        // a posted job lets start return before the card's end is announced.
        postToMain([this, weakRun = std::weak_ptr<CardRun>(run)] {
            if (const auto run = weakRun.lock()) {
                maybeEnd(run);
            }
        });
        return;
    }
    // The producer: starting hundreds of engine calls takes a while, so it happens on a pool thread. It reads
    // the job and reaches the run only through the mailbox.
    pool_.post(
        [job = run->job, mailbox = run->mailbox, stop = run->stop.get_token(), isMerge = run->isMerge] {
            if (isMerge) {
                // The PDF default is dereferenced even when the target brings its own preset, so
                // defaultPresetFor must have an answer for PDFs.
                const CompressionPreset preset =
                    job->target.presetPayload().value_or(*defaultPresetFor(MediaKind::pdf));
                // The merged document stands for all inputs; it is not chained onto an earlier card's
                // outputs.
                job->engines.compressor->mergeAndCompressPDFs(job->inputs, preset, job->outputDirectory, stop,
                                                              artifactCompletion(mailbox, 0, std::nullopt));
                return;
            }
            for (std::size_t index = 0; index < job->inputs.size(); ++index) {
                startInput(*job, mailbox, stop, index);
            }
        });
}

// Second round of a rename, on the main thread. The input stays outstanding until the engine's
// result arrives, so accepting a proposal leaves that count alone.
void CardRunner::startRename(const std::shared_ptr<CardRun>& run, const ProposalArrival& arrival) {
    const RunJob& job = *run->job;
    const std::size_t index = arrival.index;
    if (run->ended || run->endRequested || run->cancelRequested || run->card->runToken_ != run->token) {
        // The run was stopped before this file was touched: the input ends as cancelled, recording nothing.
        --run->outstanding;
        return;
    }
    std::optional<ProcessedArtifact> chainedAfter;
    if (const auto position = job.chainedFrom[index]) {
        chainedAfter = job.previousOutputs[*position];
    }
    if (job.renameInPlace) {
        // A rename of the user's file, once handed to the engine, is not stopped: its result always comes
        // back and lands on the card, which keeps it undoable even if the card is cancelled meanwhile.
        run->renameStarted[index] = true;
        ++run->renamesInFlight;
        // The empty stop token can never signal a stop, unlike the run's own token used for the
        // copy below.
        job.engines.renamer->apply(
            arrival.proposal, RenameMode::inPlace, arrival.proposal.originalURL.parent_path(), job.access,
            std::stop_token{},
            artifactCompletion(run->mailbox, index, std::nullopt, RunOutput::Kind::renamedInPlace));
        return;
    }
    // A renamed copy in the output directory is an ordinary output, made under an unrestricted access
    // whatever the services would allow in place.
    job.engines.renamer->apply(arrival.proposal, RenameMode::safeCopy, job.outputDirectory,
                               std::make_shared<UnrestrictedFileRenameAccess>(), run->stop.get_token(),
                               artifactCompletion(run->mailbox, index, chainedAfter));
}

// Asks a run to stop; a second request, or one after the end, does nothing. The card keeps its
// state until the run really ends.
void CardRunner::cancelRun(const std::shared_ptr<CardRun>& run) {
    if (run->ended || run->cancelRequested) {
        return;
    }
    // Set at once so that no further rename starts, whereas endRequested waits for the posted
    // drain so that waiting results are still applied.
    run->cancelRequested = true;
    run->stop.request_stop();
    // The cancellation is noticed on a later turn of the main loop: results already waiting still land, then
    // the run ends.
    postToMain([this, weakRun = std::weak_ptr<CardRun>(run)] {
        if (const auto run = weakRun.lock()) {
            drainRun(run, true);
        }
    });
}

// Ends a run whose card is being run again. Because ended is set directly, maybeEnd skips the
// final state and the runEnded hook, and only retires the run once nothing is outstanding.
void CardRunner::supersede(const std::shared_ptr<CardRun>& run) {
    run->stop.request_stop();
    run->ended = true;
    maybeEnd(run);
}

// Applies one batch to the card in a single update, then checks whether the run is over. Called by
// the mailbox's wake-up and, with cancellationNoticed set, by a cancellation.
void CardRunner::drainRun(const std::shared_ptr<CardRun>& run, bool cancellationNoticed) {
    RunMailbox::Batch batch = run->mailbox->take();
    ResultCard& card = *run->card;
    const auto isCurrent = [&] { return !run->ended && card.runToken_ == run->token; };

    // Progress first: a result in the same batch sets the progress that counts.
    if (batch.progress && isCurrent() && !run->endRequested && card.state().isRunning()) {
        card.setProgress(*batch.progress);
    }

    std::vector<std::pair<std::size_t, ProcessedArtifact>> newOutputs;
    // The lists start from what the card already holds, so the update carries earlier failures and
    // text as well as this batch's.
    std::vector<std::string> failures = card.failures();
    std::optional<std::string> copiedText = card.copiedText();
    bool changedName = false;
    int completed = card.completed();
    bool applied = false;

    for (RunMailbox::Arrival& arrival : batch.arrivals) {
        if (const auto* proposal = std::get_if<ProposalArrival>(&arrival)) {
            startRename(run, *proposal);
            continue;
        }
        IndexedOutput& element = std::get<IndexedOutput>(arrival);
        // Counted off before the result is judged, because results that are thrown away must also
        // bring the run closer to retirement.
        --run->outstanding;
        const bool startedRename =
            element.index < run->renameStarted.size() && run->renameStarted[element.index];
        if (startedRename) {
            --run->renamesInFlight;
        }
        // Results of a replaced or ended run no longer count for the card. A rename in place is
        // the exception, since the user's file already has its new name; other new files are noted
        // for deletion.
        if (!isCurrent() || (run->endRequested && !startedRename)) {
            if (startedRename) {
                landLateRename(*run, element);
            } else if (succeeded(element.result)) {
                run->staleOutputs.push_back(std::get<0>(element.result).artifact.outputURL);
            }
            continue;
        }
        applied = true;
        // Failed and cancelled inputs count as completed too, so the progress can reach 1 whatever
        // the results are.
        ++completed;
        if (!succeeded(element.result)) {
            const Failure& failure = std::get<1>(element.result);
            // A cancelled input is not listed as a failure, so it leaves no message on the card.
            if (!failure.isCancellation()) {
                failures.push_back(failure.description);
                // Write failures are tallied by system error number for the one banner shown at
                // the end; 0 means no number is known.
                if (failure.error && failure.error->errorCase() == QuilloryError::Case::outputWriteFailed &&
                    failure.error->posixCode() != 0) {
                    ++run->writeFailureCauses[failure.error->posixCode()];
                }
            }
            continue;
        }
        RunOutput& output = std::get<0>(element.result);
        switch (output.kind) {
        case RunOutput::Kind::artifact:
            newOutputs.emplace_back(element.index, std::move(output.artifact));
            break;
        case RunOutput::Kind::renamedInPlace:
            // A proposal can equal the current name; then nothing was changed and there is nothing
            // to undo.
            if (output.artifact.outputURL != output.artifact.sourceURL) {
                changedName = true;
            }
            newOutputs.emplace_back(element.index, std::move(output.artifact));
            break;
        case RunOutput::Kind::text:
            // Joined in the order the inputs finish.
            copiedText = copiedText ? *copiedText + "\n\n" + output.text : output.text;
            break;
        }
    }

    if (applied) {
        ResultCard::ResultsUpdate update;
        update.newOutputs = std::move(newOutputs);
        update.failures = std::move(failures);
        update.copiedText = std::move(copiedText);
        update.canUndoRename = card.canUndoRename() || changedName;
        update.completed = card.completed();
        update.progress = card.progress();
        // With four inputs, two outputs and one failure give 3 completed and a progress of 0.75. A
        // merge has a single answer, so it jumps to all inputs and 1 on success and keeps its old
        // values on failure.
        if (!run->isMerge) {
            const double total =
                run->job->inputs.empty() ? 1.0 : static_cast<double>(run->job->inputs.size());
            update.completed = completed;
            update.progress = static_cast<double>(completed) / total;
        } else if (!update.newOutputs.empty()) {
            update.completed = static_cast<int>(run->job->inputs.size());
            update.progress = 1;
        }
        card.applyResults(std::move(update));
        // A card that was taken off the list comes back, because it holds the only undo for a file
        // whose name has changed.
        if (changedName && !hooks_.isListed(card)) {
            hooks_.reinstate(run->card);
        }
    }
    // Set after the loop, so the results in this very batch were still applied as ordinary ones.
    if (cancellationNoticed) {
        run->endRequested = true;
    }
    maybeEnd(run);
}

void CardRunner::landLateRename(CardRun& run, IndexedOutput& element) {
    // A rename in place that had started before its run was stopped or replaced: the file has its new name,
    // so the card shows it and can undo it. A failed one changed nothing.
    if (!succeeded(element.result)) {
        return;
    }
    const CardPtr card = run.card;
    ProcessedArtifact& artifact = std::get<0>(element.result).artifact;
    const bool changedName = artifact.outputURL != artifact.sourceURL;
    std::vector<std::pair<std::size_t, ProcessedArtifact>> late;
    late.emplace_back(element.index, std::move(artifact));
    card->insertOutputs(std::move(late));
    if (changedName) {
        card->setCanUndoRename(true);
        if (!hooks_.isListed(*card)) {
            hooks_.reinstate(card);
        }
    }
}

// Separates the end of a run from its retirement. Suppose a cancelled run has 3 answers
// outstanding, one of them a started rename: the card ends when that rename lands, and the run is
// retired after the other 2 have answered.
void CardRunner::maybeEnd(const std::shared_ptr<CardRun>& run) {
    if (!run->ended) {
        const bool over = run->outstanding == 0 || (run->endRequested && run->renamesInFlight == 0);
        if (over) {
            run->ended = true;
            // If the card has moved on to a newer run, its state belongs to that run and is left
            // alone.
            if (run->card->runToken_ == run->token) {
                finishRun(*run->card, run->cancelRequested);
                reportWriteFailureCause(*run);
            }
        }
    }
    if (run->ended && run->outstanding == 0) {
        retire(run);
    }
}

// Final cleanup, when no engine call can write a file any more. Callers hold their own shared
// pointer, so erasing the run from the list doesn't destroy it under them.
void CardRunner::retire(const std::shared_ptr<CardRun>& run) {
    removeOutputs(run->staleOutputs, run->job->outputDirectory);
    // After a re-run the card may already point to the newer run, which must stay reachable for
    // cancelling.
    if (run->card->task_.lock() == run) {
        run->card->task_.reset();
    }
    std::erase(runs_, run);
}

// Chooses the card's final state. One output is enough for done, even beside failures; with no
// outputs, copied text also means done, otherwise the first failure is shown. A run with none of
// these, or a cancelled one, ends cancelled.
void CardRunner::finishRun(ResultCard& card, bool cancelled) {
    ResultCard::State end = ResultCard::State::cancelled();
    if (!card.outputs().empty()) {
        end = cancelled ? ResultCard::State::cancelled() : ResultCard::State::done();
    } else if (!cancelled) {
        if (card.copiedText()) {
            end = ResultCard::State::done();
        } else if (!card.failures().empty()) {
            end = ResultCard::State::failed(card.failures().front());
        }
    }
    card.setState(end);
    hooks_.runEnded(card);
}

void CardRunner::reportWriteFailureCause(const CardRun& run) {
    // The most frequent cause that names a disk problem, said once for the card with the folder it concerns:
    // each file's message names the user's file, which lies elsewhere.
    std::optional<std::pair<int, std::int64_t>> common;
    for (const auto& [code, count] : run.writeFailureCauses) {
        // The text function serves as a filter here, so the path can be empty. Five failures with
        // an unlisted number and two with ENOSPC choose ENOSPC; on a tie the lower number stays,
        // as the map is sorted.
        if (AppTexts::outputFolderProblem({}, code, count) && (!common || count > common->second)) {
            common = std::make_pair(code, count);
        }
    }
    if (!common) {
        return;
    }
    // The card's own folder has a generated name; the folder the user can look for is the one holding it.
    const std::filesystem::path folder = standardizedPath(run.job->outputDirectory).parent_path();
    if (const auto text = AppTexts::outputFolderProblem(folder, common->first, common->second)) {
        hooks_.showDiskProblem(*text);
    }
}

// Deletes only files inside the card's folder. An output elsewhere, such as a file renamed in
// place beside its original, is left alone.
void CardRunner::removeOutputs(const std::vector<std::filesystem::path>& outputs,
                               const std::filesystem::path& outputDirectory) const {
    const std::filesystem::path directory = standardizedPath(outputDirectory);
    std::vector<std::filesystem::path> deletable;
    for (const auto& output : outputs) {
        if (isStrictlyInside(standardizedPath(output), directory)) {
            deletable.push_back(output);
        }
    }
    files_->removeFiles(std::move(deletable));
}

// --- Undo of renames in place ---------------------------------------------------------------------------

void CardRunner::undoRenames(const CardPtr& card) {
    const Uuid cardID = card->id();
    if (undoPasses_.contains(cardID)) {
        return; // a second click while a pass runs would undo the same records twice
    }
    auto pass = std::make_shared<UndoPass>();
    pass->card = card;
    pass->snapshot = card->outputs();
    pass->renamer = engines_.renamer;
    pass->access = hooks_.renameAccess();
    pass->next = pass->snapshot.size();
    // The map owns the pass and the completions hold it weakly, so the entry must stay until
    // finishUndo.
    undoPasses_.emplace(cardID, pass);
    stepUndo(pass);
}

bool CardRunner::isUndoingRenames(const Uuid& cardID) const {
    return undoPasses_.contains(cardID);
}

void CardRunner::stepUndo(const std::shared_ptr<UndoPass>& pass) {
    if (pass->next == 0) {
        finishUndo(pass);
        return;
    }
    // Three outputs are undone as 2, 1, 0, and the following call finishes the pass. The next step
    // starts only after the previous one has answered, which keeps this order.
    const std::size_t index = --pass->next;
    pass->renamer->undoRename(
        pass->snapshot[index], pass->access,
        [this, main = &main_, alive = std::weak_ptr<const bool>(alive_),
         weakPass = std::weak_ptr<UndoPass>(pass), index](Outcome<std::filesystem::path> outcome) {
            // The pass and the card are touched only on the main thread, so the answer is posted
            // there before the runner is checked and used.
            main->post([this, alive, weakPass, index, outcome = std::move(outcome)] {
                const auto pass = weakPass.lock();
                if (!alive.lock() || !pass) {
                    return;
                }
                if (succeeded(outcome)) {
                    pass->restored.push_back(pass->snapshot[index].id);
                } else {
                    // A failed undo shows its message and the pass goes on; that output is not
                    // marked as restored and stays on the card.
                    hooks_.showBanner(std::get<1>(outcome).description, IslandBanner::Style::warning);
                }
                stepUndo(pass);
            });
        });
}

void CardRunner::finishUndo(const std::shared_ptr<UndoPass>& pass) {
    const CardPtr card = pass->card;
    // Removed before the hooks are called, so the card no longer counts as being undone when they
    // run.
    undoPasses_.erase(card->id());
    // With two of three outputs restored, 2 < 3 keeps the undo available for another try.
    card->setCanUndoRename(pass->restored.size() < pass->snapshot.size());
    card->removeOutputs(pass->restored);
    if (!pass->restored.empty()) {
        hooks_.showBanner(AppTexts::renameUndone(), IslandBanner::Style::success);
    }
    // Once everything has been undone the card has nothing left to show, so it is removed.
    if (card->outputs().empty()) {
        hooks_.remove(card);
    }
}

} // namespace quillory
