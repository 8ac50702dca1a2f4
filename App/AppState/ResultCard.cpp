// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResultCard.h"

#include <algorithm>
#include <cmath>

namespace quillory {

// A new card gets a fresh id and starts running, with no outputs. It shares ownership of the
// previous card, which therefore lives at least as long as this one holds it.
ResultCard::ResultCard(DropTarget target, std::vector<std::filesystem::path> inputs,
                       std::filesystem::path sessionDirectory, std::shared_ptr<ResultCard> previous,
                       CutoutOptions cutoutOptions, BeautifyConfig beautifyConfig)
    : id_(Uuid::random()), target_(target), inputs_(std::move(inputs)),
      sessionDirectory_(std::move(sessionDirectory)), previous_(std::move(previous)),
      cutoutOptions_(cutoutOptions), beautifyConfig_(std::move(beautifyConfig)) {}

ResultCard::~ResultCard() {
    // Cards live on the main thread only, so the use count can't change between the test and the reset.
    std::shared_ptr<ResultCard> next = std::move(previous_);
    // The loop stops at the first card that someone else also holds. That card stays alive with
    // the rest of its chain, and its last owner tears it down later.
    while (next && next.use_count() == 1) {
        // The predecessor has to be taken out before the reset, since destroying the card would
        // otherwise release it from inside the nested destructor.
        std::shared_ptr<ResultCard> after = std::move(next->previous_);
        next.reset(); // destroys a card whose own previous_ is already empty: no recursion
        next = std::move(after);
    }
}

std::optional<Uuid> ResultCard::previousID() const {
    if (!previous_) {
        return std::nullopt;
    }
    return previous_->id();
}

std::vector<std::filesystem::path> ResultCard::outputURLs() const {
    std::vector<std::filesystem::path> urls;
    urls.reserve(outputs_.size());
    for (const ProcessedArtifact& output : outputs_) {
        urls.push_back(output.outputURL);
    }
    return urls;
}

std::vector<DropActionKind> ResultCard::actionHistory() const {
    // An artifact's history is used as it stands, without adding this card's action. Only the
    // first output is asked.
    if (!outputs_.empty()) {
        return outputs_.front().actionHistory;
    }
    // Iterative over the chain: the nearest card with outputs gives the base, then every later card (down to
    // this one) adds its own action.
    std::vector<const ResultCard*> withoutOutputs;
    const ResultCard* card = this;
    // Ends at the nearest card with outputs, or with null when no card in the chain has any; the
    // history then starts empty.
    while (card != nullptr && card->outputs_.empty()) {
        withoutOutputs.push_back(card);
        card = card->previous_.get();
    }
    std::vector<DropActionKind> history;
    if (card != nullptr) {
        history = card->outputs_.front().actionHistory;
    }
    // The cards were collected newest first, so they are read backwards. If a card with history
    // [cutout] is followed by a compress card and then a beautify card, both without outputs, the
    // last one gives [cutout, compress, beautify].
    for (auto it = withoutOutputs.rbegin(); it != withoutOutputs.rend(); ++it) {
        history.push_back((*it)->target_.actionKind());
    }
    return history;
}

std::optional<ResultCard::SizeTotals> ResultCard::sizeTotals() const {
    std::optional<SizeTotals> totals;
    for (const ProcessedArtifact& output : outputs_) {
        if (!output.sizeMetrics) {
            continue;
        }
        // Totals come into being with the first output that has metrics, so "nothing measured"
        // stays absent and differs from a measured total of zero.
        if (!totals) {
            totals.emplace();
        }
        totals->originalBytes += output.sizeMetrics->originalBytes;
        totals->outputBytes += output.sizeMetrics->outputBytes;
    }
    return totals;
}

bool ResultCard::allAlreadyOptimal() const {
    // all_of is true for an empty range, so without the first test a card with no outputs would
    // count as already optimal.
    return !outputs_.empty() && std::all_of(outputs_.begin(), outputs_.end(),
                                            [](const auto& output) { return output.isAlreadyOptimal(); });
}

void ResultCard::setState(State state) {
    if (state_ == state) {
        return;
    }
    // The new value is stored before the signal, so a directly connected slot that reads state()
    // sees it. The other setters keep the same order.
    state_ = std::move(state);
    emit stateChanged();
}

void ResultCard::setCompleted(int completed) {
    if (completed_ == completed) {
        return;
    }
    completed_ = completed;
    emit completedChanged();
}

void ResultCard::setProgress(double progress) {
    // NaN never equals itself, so without the second test setting NaN repeatedly would signal each
    // time.
    if (progress_ == progress || (std::isnan(progress) && std::isnan(progress_))) {
        return;
    }
    progress_ = progress;
    emit progressChanged();
}

void ResultCard::setFailures(std::vector<std::string> failures) {
    if (failures_ == failures) {
        return;
    }
    failures_ = std::move(failures);
    emit failuresChanged();
}

void ResultCard::setCanUndoRename(bool canUndo) {
    if (canUndoRename_ == canUndo) {
        return;
    }
    canUndoRename_ = canUndo;
    emit canUndoRenameChanged();
}

void ResultCard::setCutoutOptions(const CutoutOptions& options) {
    if (cutoutOptions_ == options) {
        return;
    }
    cutoutOptions_ = options;
    emit cutoutOptionsChanged();
}

void ResultCard::setBeautifyConfig(const BeautifyConfig& config) {
    if (beautifyConfig_ == config) {
        return;
    }
    beautifyConfig_ = config;
    emit beautifyConfigChanged();
}

void ResultCard::applyResults(ResultsUpdate update) {
    const bool outputs = !update.newOutputs.empty();
    for (auto& [inputIndex, artifact] : update.newOutputs) {
        // upper_bound puts an artifact after those of the same input, keeping their arrival order.
        // With indexes {0, 2, 2}, a new 1 goes to position 1 and a new 2 to position 3. Results
        // may therefore arrive in any input order.
        const auto at = std::upper_bound(outputInputIndexes_.begin(), outputInputIndexes_.end(), inputIndex);
        const auto offset = at - outputInputIndexes_.begin();
        outputInputIndexes_.insert(at, inputIndex);
        // The same offset is used in both vectors, so entry i of one still belongs to entry i of
        // the other.
        outputs_.insert(outputs_.begin() + offset, std::move(artifact));
    }
    // Outputs are added to, but this and the fields below are replaced, so an update must carry
    // their full current values, not just what is new. Each comparison has to come before its
    // assignment.
    const bool failures = failures_ != update.failures;
    failures_ = std::move(update.failures);
    const bool text = copiedText_ != update.copiedText;
    copiedText_ = std::move(update.copiedText);
    const bool undo = canUndoRename_ != update.canUndoRename;
    canUndoRename_ = update.canUndoRename;
    const bool completed = completed_ != update.completed;
    completed_ = update.completed;
    const bool progress = progress_ != update.progress;
    progress_ = update.progress;

    // The flags were settled above, so what a slot does to the card during one signal doesn't
    // change which of the others follow.
    if (outputs) {
        emit outputsChanged();
    }
    if (failures) {
        emit failuresChanged();
    }
    if (text) {
        emit copiedTextChanged();
    }
    if (undo) {
        emit canUndoRenameChanged();
    }
    if (completed) {
        emit completedChanged();
    }
    if (progress) {
        emit progressChanged();
    }
}

void ResultCard::insertOutputs(std::vector<std::pair<std::size_t, ProcessedArtifact>> indexed) {
    if (indexed.empty()) {
        return;
    }
    // Places each artifact as applyResults() does, leaving the other fields alone.
    for (auto& [inputIndex, artifact] : indexed) {
        const auto at = std::upper_bound(outputInputIndexes_.begin(), outputInputIndexes_.end(), inputIndex);
        const auto offset = at - outputInputIndexes_.begin();
        outputInputIndexes_.insert(at, inputIndex);
        outputs_.insert(outputs_.begin() + offset, std::move(artifact));
    }
    emit outputsChanged();
}

void ResultCard::removeOutputs(const std::vector<Uuid>& ids) {
    bool removed = false;
    // Going from the back, an erase shifts only entries already looked at, so none is skipped. Ids
    // that match no output are ignored.
    for (std::size_t i = outputs_.size(); i-- > 0;) {
        if (std::find(ids.begin(), ids.end(), outputs_[i].id) != ids.end()) {
            outputs_.erase(outputs_.begin() + static_cast<std::ptrdiff_t>(i));
            // The index entry must go with its output, or later inserts would land in the wrong
            // place.
            outputInputIndexes_.erase(outputInputIndexes_.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        }
    }
    if (removed) {
        emit outputsChanged();
    }
}

void ResultCard::clearOutputs() {
    if (outputs_.empty()) {
        return;
    }
    outputs_.clear();
    // Stale indexes left here would give later inserts offsets beyond the emptied outputs_.
    outputInputIndexes_.clear();
    emit outputsChanged();
}

} // namespace quillory
