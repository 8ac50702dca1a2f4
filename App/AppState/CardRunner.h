// SPDX-License-Identifier: GPL-3.0-or-later
// Runs result cards through the engines: a run fans a card's inputs out to the engines, its results land on
// the card in input order, and it ends done, failed or cancelled. Also a run's cancellation, its replacement
// by a re-run, renames in place that finish after their run was stopped, and the undo of a card's renames in
// place. The runner changes cards; the card list and what the island shows when a run ends belong to the
// app state, which the runner reaches only through its Hooks.
//
// Threading. The runner lives on the main thread and every member is called there. Starting hundreds of
// engine calls takes a while, so a run's producer starts them on a pool thread; it reads the run's job and
// reaches the run only through its mailbox (CardRun.h). Engine results arrive on pool threads, go into the
// mailbox and are applied here on a later turn of the main loop; undo answers are posted to the main executor
// the same way. Nothing on the main thread waits for an engine. Jobs posted to the main executor hold the
// runner weakly and do nothing once it is gone.
#pragma once

#include "Engines.h"
#include "Executor.h"
#include "IslandTypes.h"
#include "QuilloryPreferences.h"
#include "Uuid.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillory {

class BackgroundFileWork;
class ResultCard;
struct CardRun;
struct IndexedOutput;
struct ProposalArrival;
struct UndoPass;

class CardRunner {
public:
    using CardPtr = std::shared_ptr<ResultCard>;

    struct Dependencies {
        Engines engines;
        std::shared_ptr<BackgroundFileWork> files; // deletes outputs that are no longer any card's
        Executor* mainExecutor = nullptr;          // this thread; outlives the runner
        Executor* pool = nullptr;                  // runs the producers; outlives the runner
    };

    // What the runner asks of the app state that owns it; called on the main thread only.
    struct Hooks {
        // Read when a run starts: the rename language and mode.
        std::function<const QuilloryPreferences&()> preferences;
        // The access under which renames in place and their undo run, asked once per run or undo pass.
        std::function<std::shared_ptr<const FileRenameAccessProviding>()> renameAccess;
        // Whether the card is shown on the island.
        std::function<bool(const ResultCard&)> isListed;
        // A card that left the island comes back: a rename of the user's file landed on it late.
        std::function<void(const CardPtr&)> reinstate;
        // The card's run reached its end state, already set on the card.
        std::function<void(ResultCard&)> runEnded;
        // An undo pass moved every output of the card back: the card goes.
        std::function<void(const CardPtr&)> remove;
        std::function<void(std::string, IslandBanner::Style)> showBanner;
        // A disk that can't take the results (full, read-only, not writable): shown until dismissed.
        std::function<void(std::string)> showDiskProblem;
    };

    CardRunner(Dependencies dependencies, Hooks hooks);
    // Lets go of every run and undo pass, and with them the cards they hold. Engine calls still out answer
    // into mailboxes that nothing drains any more.
    ~CardRunner();
    CardRunner(const CardRunner&) = delete;
    CardRunner& operator=(const CardRunner&) = delete;

    // Starts a run of the card's action over its inputs, with the card's options; the card must be running.
    void start(const CardPtr& card);
    // Runs the card again from scratch with its current options. Its outputs go, at once when no run of it is
    // out, or else once the earlier run's engine calls have all answered, so none of them can write a file
    // after the deletion.
    void rerun(const CardPtr& card);
    // Stops the card's run if it has one; the card ends cancelled on a later turn of the main loop, after the
    // results already waiting have landed. Renames in place that had started still land.
    void cancel(const ResultCard& card);

    // Moves the card's renamed-in-place files back, newest first; ignored while a pass runs on the card.
    void undoRenames(const CardPtr& card);
    [[nodiscard]] bool isUndoingRenames(const Uuid& cardID) const;

private:
    // Runs `job` on the main thread on a later turn, unless the runner is gone by then.
    void postToMain(std::function<void()> job) const;

    void launch(const std::shared_ptr<CardRun>& run);
    void startRename(const std::shared_ptr<CardRun>& run, const ProposalArrival& arrival);
    void cancelRun(const std::shared_ptr<CardRun>& run);
    void supersede(const std::shared_ptr<CardRun>& run);
    void drainRun(const std::shared_ptr<CardRun>& run, bool cancellationNoticed);
    void landLateRename(CardRun& run, IndexedOutput& element);
    void maybeEnd(const std::shared_ptr<CardRun>& run);
    void retire(const std::shared_ptr<CardRun>& run);
    void finishRun(ResultCard& card, bool cancelled);
    void reportWriteFailureCause(const CardRun& run);
    // Deletes those of the files that lie strictly inside the output directory; never a user's file.
    void removeOutputs(const std::vector<std::filesystem::path>& outputs,
                       const std::filesystem::path& outputDirectory) const;

    void stepUndo(const std::shared_ptr<UndoPass>& pass);
    void finishUndo(const std::shared_ptr<UndoPass>& pass);

    Engines engines_;
    std::shared_ptr<BackgroundFileWork> files_;
    Executor& main_;
    Executor& pool_;
    Hooks hooks_;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);

    std::vector<std::shared_ptr<CardRun>> runs_; // every run until all its engine calls have answered
    std::map<Uuid, std::shared_ptr<UndoPass>> undoPasses_;
};

} // namespace quillory
