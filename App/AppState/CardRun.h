// SPDX-License-Identifier: GPL-3.0-or-later
// One run of a result card's action: what it needs (RunJob), how results come back from the engines'
// pool threads (RunMailbox) and the main-thread bookkeeping of the run (CardRun). Internal to the card
// runner.
//
// Pool threads never touch a card. Each result is put into the run's mailbox, which posts one wake-up to the
// main thread per batch; the runner empties the mailbox there and applies the results in arrival order.
// Progress reports are folded into the same wake-up, newest value only, so a chatty engine costs one post per
// main-loop turn, not one per report.
#pragma once

#include "BeautifyConfig.h"
#include "CutoutOptions.h"
#include "Engines.h"
#include "Executor.h"
#include "IslandTypes.h"
#include "Outcome.h"
#include "ProcessedArtifact.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace quillory {

class ResultCard;

// Everything a run's engine calls read; they never read the app state or the card.
struct RunJob {
    Engines engines;
    std::vector<std::filesystem::path> inputs; // standardized, no duplicates
    std::vector<MediaKind> inputKinds;         // parallel to inputs, classified at the drop
    DropTarget target;
    std::filesystem::path outputDirectory; // the card's folder, where every output is written
    std::vector<ProcessedArtifact> previousOutputs;
    // For each input, the previous card's output that is this very file (the one its result is chained
    // after), by position in previousOutputs.
    std::vector<std::optional<std::size_t>> chainedFrom;
    CutoutOptions cutoutOptions{};
    BeautifyConfig beautifyConfig{};
    std::optional<std::string> preferredLanguage;
    bool renameInPlace = false;
    std::shared_ptr<const FileRenameAccessProviding> access;
};

// The result of one input.
struct RunOutput {
    enum class Kind { artifact, renamedInPlace, text };
    Kind kind = Kind::artifact;
    ProcessedArtifact artifact; // artifact, renamedInPlace
    std::string text;           // text
};

struct IndexedOutput {
    std::size_t index = 0;
    Outcome<RunOutput> result;
};

// A name proposal on its way to the main thread, which decides whether the rename still starts.
struct ProposalArrival {
    std::size_t index = 0;
    RenameProposal proposal;
};

class RunMailbox {
public:
    using Arrival = std::variant<IndexedOutput, ProposalArrival>;
    struct Batch {
        std::vector<Arrival> arrivals;
        std::optional<double> progress;
    };

    // `wake` is posted to `main` whenever something arrives in an empty mailbox.
    RunMailbox(Executor& main, std::function<void()> wake) : main_(main), wake_(std::move(wake)) {}

    // Any thread.
    void deliver(Arrival arrival);
    void reportProgress(double fraction);

    // Main thread: everything that arrived since the last call.
    [[nodiscard]] Batch take();

private:
    void wakeLocked();

    Executor& main_;
    std::function<void()> wake_;
    std::mutex mutex_;
    Batch pending_;
    bool wakePosted_ = false;
};

// Main thread only.
struct CardRun {
    std::uint64_t token = 0;
    std::shared_ptr<const RunJob> job; // shared with the producer that starts the engine calls
    std::shared_ptr<ResultCard> card;  // kept alive until every engine call of the run has answered
    std::stop_source stop;
    std::shared_ptr<RunMailbox> mailbox;

    bool isMerge = false;
    std::size_t outstanding = 0;     // inputs (or the one merge) whose result has not come back
    std::vector<bool> renameStarted; // per input: its rename in place has been handed to the engine
    std::size_t renamesInFlight = 0; // started renames in place whose result has not come back
    bool cancelRequested = false;    // the run's own cancellation (the card ends cancelled)
    bool endRequested = false;       // the cancellation has been noticed: only started renames still land
    bool ended = false;              // finished, or superseded by a re-run: the card is no longer this run's
    // Output files to delete once every engine call has answered: a re-run's earlier outputs, and files
    // that arrived after the run had ended.
    std::vector<std::filesystem::path> staleOutputs;
    // Failures to write into the card's folder, by the system's error number: a full or read-only disk fails
    // every file alike, and the card's banner then names the folder and the cause once.
    std::map<int, std::int64_t> writeFailureCauses;
};

} // namespace quillory
