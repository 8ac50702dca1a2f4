// SPDX-License-Identifier: GPL-3.0-or-later
// One run of an action on a set of files, as the island shows it: its inputs, progress, outputs and how it
// ended. A card made from another card's outputs keeps that card as its `previous`, so it can be stepped
// back.
//
// Cards live on the main thread and are changed only by the app state; views observe them through
// the properties below and hold them by id (AppState::card), never by a raw pointer that a removed card could
// leave dangling. Every setter stores an equal value silently; a change emits the property's signal.
#pragma once

#include "CutoutOptions.h"
#include "IslandTypes.h"
#include "ProcessedArtifact.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillory {

class AppState;
struct CardRun;

class ResultCard final : public QObject {
    Q_OBJECT
    Q_PROPERTY(quillory::ResultCard::State state READ state NOTIFY stateChanged)
    Q_PROPERTY(int completed READ completed NOTIFY completedChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(std::vector<quillory::ProcessedArtifact> outputs READ outputs NOTIFY outputsChanged)
    Q_PROPERTY(std::vector<std::string> failures READ failures NOTIFY failuresChanged)
    Q_PROPERTY(std::optional<std::string> copiedText READ copiedText NOTIFY copiedTextChanged)
    Q_PROPERTY(bool canUndoRename READ canUndoRename NOTIFY canUndoRenameChanged)
    Q_PROPERTY(quillory::CutoutOptions cutoutOptions READ cutoutOptions NOTIFY cutoutOptionsChanged)
    Q_PROPERTY(quillory::BeautifyConfig beautifyConfig READ beautifyConfig NOTIFY beautifyConfigChanged)

public:
    // Where the run stands. Two failed states are equal when their messages are.
    struct State {
        enum class Phase { running, done, failed, cancelled };
        Phase phase = Phase::running;
        std::string message; // the failure shown on the card; empty unless failed

        [[nodiscard]] static State running() { return {Phase::running, {}}; }
        [[nodiscard]] static State done() { return {Phase::done, {}}; }
        [[nodiscard]] static State cancelled() { return {Phase::cancelled, {}}; }
        [[nodiscard]] static State failed(std::string message) { return {Phase::failed, std::move(message)}; }
        [[nodiscard]] bool isRunning() const { return phase == Phase::running; }
        bool operator==(const State&) const = default;
    };

    // The summed sizes of the outputs that carry size metrics.
    struct SizeTotals {
        std::int64_t originalBytes = 0;
        std::int64_t outputBytes = 0;
        bool operator==(const SizeTotals&) const = default;
    };

    ResultCard(DropTarget target, std::vector<std::filesystem::path> inputs,
               std::filesystem::path sessionDirectory, std::shared_ptr<ResultCard> previous,
               CutoutOptions cutoutOptions, BeautifyConfig beautifyConfig);
    // Releases the chain of predecessors that only this card holds one after the other, never by nested
    // destruction, so a chain of any length is torn down in a loop.
    ~ResultCard() override;
    ResultCard(const ResultCard&) = delete;
    ResultCard& operator=(const ResultCard&) = delete;

    // Constant for the card's life.
    [[nodiscard]] const Uuid& id() const { return id_; }
    [[nodiscard]] const DropTarget& target() const { return target_; }
    [[nodiscard]] const std::vector<std::filesystem::path>& inputs() const { return inputs_; } // drop order
    [[nodiscard]] const std::filesystem::path& sessionDirectory() const { return sessionDirectory_; }
    // The card this one was chained from, by id (the app state answers it with AppState::card while it is
    // shown).
    [[nodiscard]] std::optional<Uuid> previousID() const;
    [[nodiscard]] bool hasPrevious() const { return previous_ != nullptr; }

    [[nodiscard]] const State& state() const { return state_; }
    [[nodiscard]] int completed() const { return completed_; }  // inputs finished, successfully or not
    [[nodiscard]] double progress() const { return progress_; } // 0...1
    [[nodiscard]] const std::vector<ProcessedArtifact>& outputs() const { return outputs_; } // input order
    [[nodiscard]] const std::vector<std::string>& failures() const { return failures_; }     // messages
    // The text a copy-text run put on the clipboard.
    [[nodiscard]] const std::optional<std::string>& copiedText() const { return copiedText_; }
    // Some outputs are renames in place that can still be undone (AppState::undoRenames). This may also be
    // true on a cancelled card: renames that had begun when it was cancelled are finished and kept undoable.
    [[nodiscard]] bool canUndoRename() const { return canUndoRename_; }
    [[nodiscard]] const CutoutOptions& cutoutOptions() const { return cutoutOptions_; }
    [[nodiscard]] const BeautifyConfig& beautifyConfig() const { return beautifyConfig_; }

    // Derived from the fields above; they change with `outputsChanged`.
    [[nodiscard]] std::vector<std::filesystem::path> outputURLs() const;
    // The first output's history; without outputs, the previous card's history followed by this card's
    // action.
    [[nodiscard]] std::vector<DropActionKind> actionHistory() const;
    [[nodiscard]] std::optional<SizeTotals> sizeTotals() const;
    [[nodiscard]] bool allAlreadyOptimal() const;

signals:
    void stateChanged();
    void completedChanged();
    void progressChanged();
    void outputsChanged();
    void failuresChanged();
    void copiedTextChanged();
    void canUndoRenameChanged();
    void cutoutOptionsChanged();
    void beautifyConfigChanged();

private:
    // Only the app state changes a card: AppState itself, its drop intake and its card runner.
    friend class AppState;
    friend class CardRunner;
    friend class DropIntake;

    void setState(State state);
    void setCompleted(int completed);
    void setProgress(double progress);
    void setFailures(std::vector<std::string> failures);
    void setCanUndoRename(bool canUndo);
    void setCutoutOptions(const CutoutOptions& options);
    void setBeautifyConfig(const BeautifyConfig& config);

    // A batch of a run's results, stored as a whole before any signal goes out, so an observer that reacts
    // to one field never sees the others half updated.
    struct ResultsUpdate {
        std::vector<std::pair<std::size_t, ProcessedArtifact>> newOutputs; // with their input indexes
        std::vector<std::string> failures;
        std::optional<std::string> copiedText;
        bool canUndoRename = false;
        int completed = 0;
        double progress = 0;
    };
    void applyResults(ResultsUpdate update);

    // Outputs are kept sorted by the index of the input that made them; one notification per batch.
    void insertOutputs(std::vector<std::pair<std::size_t, ProcessedArtifact>> indexed);
    void removeOutputs(const std::vector<Uuid>& ids);
    void clearOutputs();

    const Uuid id_;
    const DropTarget target_;
    const std::vector<std::filesystem::path> inputs_;
    const std::filesystem::path sessionDirectory_;
    std::shared_ptr<ResultCard> previous_;

    State state_;
    int completed_ = 0;
    double progress_ = 0;
    std::vector<ProcessedArtifact> outputs_;
    std::vector<std::size_t> outputInputIndexes_; // parallel to outputs_
    std::vector<std::string> failures_;
    std::optional<std::string> copiedText_;
    bool canUndoRename_ = false;
    CutoutOptions cutoutOptions_;
    BeautifyConfig beautifyConfig_;

    // App state bookkeeping, not observed.
    std::vector<MediaKind> inputKinds_; // the inputs' kinds as classified at the drop
    std::uint64_t runToken_ = 0;        // the current run; results of any other run are stale
    std::weak_ptr<CardRun> task_;       // the current run while it has not ended
    bool sessionReleased_ = false;      // the session folder's own protection has been handed back
};

} // namespace quillory
