// SPDX-License-Identifier: GPL-3.0-or-later
// The app state and its operations: preferences, shelf, banners, the card list, stepping back and
// releasing output directories. Drops become cards in DropIntake.cpp; runs, results and undo are in
// CardRunner.cpp.
#include "AppState.h"

#include "AppTexts.h"
#include "FileSizing.h"
#include "StagingGarbageCollector.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

namespace quillory {

// One call of addToShelf, waiting for its files to be inspected.
struct AppState::ShelfBatch {
    // Copied from shelfGeneration_ when the call is made. clearShelf raises that counter, so a
    // batch whose number no longer matches was asked for before a clear and is thrown away instead
    // of being shown.
    std::uint64_t generation = 0;
    std::vector<std::filesystem::path> urls;
    std::optional<std::vector<BackgroundFileWork::Facts>> facts; // present once inspected
};

namespace {

// Hands the folders to the staging workspace one after the other, each after the previous one's deferred
// deletion happened or was skipped. Holds the folders, not the app state; the workspace only weakly while a
// deletion is pending (a workspace may keep the callback until then).
void releaseOneAfterAnother(const std::shared_ptr<StagingWorkspace>& staging, Executor& main,
                            std::shared_ptr<const std::vector<std::filesystem::path>> folders,
                            std::size_t next) {
    // The end of the chain. An empty list also ends here, before anything is handed to the
    // workspace.
    if (next >= folders->size()) {
        return;
    }
    const std::filesystem::path folder = (*folders)[next];
    staging->release(folder, true,
                     [weakStaging = std::weak_ptr<StagingWorkspace>(staging), &main, folders, next] {
                         main.post([weakStaging, &main, folders, next] {
                             // The next step runs as a job on the main executor, not inside the
                             // workspace's callback. If the workspace is gone by then, the chain
                             // stops and the folders left in the list are not handed over.
                             if (const auto staging = weakStaging.lock()) {
                                 releaseOneAfterAnother(staging, main, folders, next + 1);
                             }
                         });
                     });
}

} // namespace

AppState::AppState(Dependencies dependencies, QObject* parent)
    : QObject(parent), services_(std::move(dependencies.services)), staging_(std::move(dependencies.staging)),
      preferencesStore_(std::move(dependencies.preferencesStore)), files_(std::move(dependencies.files)),
      feedback_(dependencies.feedback ? std::move(dependencies.feedback)
                                      : std::make_shared<Feedback>(nullptr)),
      clipboard_(dependencies.clipboard ? std::move(dependencies.clipboard)
                                        : std::make_shared<NullTextClipboard>()),
      main_(*dependencies.mainExecutor), scheduler_(*dependencies.scheduler),
      cutout_(dependencies.engines.cutout), stagingReferences_(staging_),
      intake_({.staging = staging_,
               .files = files_,
               .feedback = feedback_,
               .mainExecutor = &main_,
               .pool = dependencies.pool},
              {.preferences = [this]() -> const QuilloryPreferences& { return preferences_; },
               .showBanner = [this](std::string text,
                                    IslandBanner::Style style) { showBanner(std::move(text), style); },
               .showDiskProblem =
                   [this](std::string text) {
                       showBanner(std::move(text), IslandBanner::Style::warning, kBannerUntilDismissed);
                   },
               .placeCard = [this](const CardPtr& card) { showNewCard(card); }}),
      runner_({.engines = std::move(dependencies.engines),
               .files = files_,
               .mainExecutor = &main_,
               .pool = dependencies.pool},
              {.preferences = [this]() -> const QuilloryPreferences& { return preferences_; },
               .renameAccess = [this] { return services_->renameAccess(); },
               .isListed = [this](const ResultCard& card) { return isListed(card); },
               .reinstate = [this](const CardPtr& card) { reinstate(card); },
               .runEnded = [this](ResultCard& card) { runEnded(card); },
               .remove = [this](const CardPtr& card) { removeCard(card); },
               .showBanner = [this](std::string text,
                                    IslandBanner::Style style) { showBanner(std::move(text), style); },
               .showDiskProblem =
                   [this](std::string text) {
                       showBanner(std::move(text), IslandBanner::Style::warning, kBannerUntilDismissed);
                   }}) {
    preferences_ = preferencesStore_->load();
    feedback_->soundEffectsEnabled = preferences_.soundEffectsEnabled;
}

// Destroying alive_ makes the weak pointers held by posted jobs expire. Those jobs run on the main
// thread as this destructor does, so a job that finds alive_ still held can use the app state
// until it returns.
AppState::~AppState() = default;

// --- Reading
// ------------------------------------------------------------------------------------------------

std::vector<Uuid> AppState::cardIDs() const {
    std::vector<Uuid> ids;
    ids.reserve(cards_.size());
    for (const CardPtr& card : cards_) {
        ids.push_back(card->id());
    }
    return ids;
}

// The returned pointer shares ownership. Operations keep it in a local, so the card survives being
// taken off the list while they still work with it.
AppState::CardPtr AppState::listedCard(const Uuid& id) const {
    for (const CardPtr& card : cards_) {
        if (card->id() == id) {
            return card;
        }
    }
    return nullptr;
}

QPointer<ResultCard> AppState::card(const Uuid& id) const {
    return QPointer<ResultCard>(listedCard(id).get());
}

bool AppState::isListed(const ResultCard& card) const {
    return std::any_of(cards_.begin(), cards_.end(),
                       [&](const CardPtr& shown) { return shown.get() == &card; });
}

std::optional<Uuid> AppState::cardForOutputs(const std::vector<std::filesystem::path>& urls) const {
    // Sets drop duplicates and ignore the order of the files, and they give std::includes the
    // sorted ranges it requires. With outputs a, b and c, a drag of c and a finds the card; a drag
    // of a and d does not.
    std::set<std::filesystem::path> wanted;
    for (const auto& url : urls) {
        wanted.insert(standardizedPath(url));
    }
    if (wanted.empty()) {
        return std::nullopt;
    }
    for (const CardPtr& card : cards_) {
        std::set<std::filesystem::path> outputs;
        for (const ProcessedArtifact& output : card->outputs()) {
            outputs.insert(standardizedPath(output.outputURL));
        }
        if (!outputs.empty() && std::includes(outputs.begin(), outputs.end(), wanted.begin(), wanted.end())) {
            return card->id();
        }
    }
    return std::nullopt;
}

bool AppState::isUndoingRenames(const Uuid& cardID) const {
    return runner_.isUndoingRenames(cardID);
}

// --- Island state
// ---------------------------------------------------------------------------------------------

namespace {

// How long Cut Out stays ready after it stopped being likely, for a drop on it to reach the engine.
constexpr std::chrono::seconds kCutoutStandDownGrace{2};

template <class T, class Signal> void assign(AppState* state, T& field, const T& value, Signal signal) {
    // The field is written before the signal goes out, so a directly connected slot already reads
    // the new value. The comparison also stops two-way bindings from signalling each other for
    // ever.
    if (field == value) {
        return;
    }
    field = value;
    emit(state->*signal)();
}

} // namespace

void AppState::setHoveredTarget(const std::optional<DropTarget>& target) {
    assign(this, hoveredTarget_, target, &AppState::hoveredTargetChanged);
}

void AppState::setExpandedBubble(const std::optional<DropActionKind>& bubble) {
    assign(this, expandedBubble_, bubble, &AppState::expandedBubbleChanged);
}

void AppState::setDragKind(const std::optional<MediaKind>& kind) {
    assign(this, dragKind_, kind, &AppState::dragKindChanged);
    // Set even when dragKind_ did not change. After one picture drag ends, draggedKind_ is empty
    // while dragKind_ may still say image; a second picture drag then changes nothing in dragKind_
    // but must still make the kind known here.
    draggedKind_ = kind;
    updateCutoutReadiness();
}

void AppState::setDragFileCount(int count) {
    assign(this, dragFileCount_, count, &AppState::dragFileCountChanged);
}

void AppState::setDragOverIsland(bool over) {
    assign(this, isDragOverIsland_, over, &AppState::isDragOverIslandChanged);
    // While a file drag is still active the kind is kept, because the same drag may come back over
    // the island.
    if (!over && !isFileDragActive_) {
        forgetDraggedFiles(); // a drag the drag watcher does not see has left
    }
    updateCutoutReadiness();
}

void AppState::setFileDragActive(bool active) {
    // Worked out before assign overwrites the old value. Only the change from inactive to active
    // counts as a beginning, so a repeated call with true during a drag does not lose the kind
    // already learned.
    const bool began = active && !isFileDragActive_;
    assign(this, isFileDragActive_, active, &AppState::isFileDragActiveChanged);
    if (!active || began) {
        forgetDraggedFiles();
    }
    updateCutoutReadiness();
}

void AppState::forgetDraggedFiles() {
    draggedKind_.reset();
}

bool AppState::isCutoutLikely() const {
    if (!isIslandShown_) {
        return false;
    }
    // A drag under way decides alone and the shelf is not consulted. With a picture on the shelf,
    // dragging files known to be of another kind gives false; a drag whose kind is still unknown
    // gives true, so that preparation can start early.
    if (isFileDragActive_ || isDragOverIsland_) {
        return !draggedKind_ || *draggedKind_ == MediaKind::image;
    }
    return std::any_of(shelf_.begin(), shelf_.end(),
                       [](const ShelfEntry& entry) { return entry.kind == MediaKind::image; });
}

// Called after each change that isCutoutLikely depends on: the drag, its kind, the island being
// shown, the shelf. Without an engine there is nothing to prepare. isCutoutPrepared_ records that
// preparation was asked for, not that it succeeded, as the engine's answer is ignored.
void AppState::updateCutoutReadiness() {
    if (!cutout_) {
        return;
    }
    if (isCutoutLikely()) {
        standDownTimer_.cancel();
        if (!isCutoutPrepared_) {
            isCutoutPrepared_ = true;
            cutout_->prepare([](const Outcome<bool>&) {});
        }
        return;
    }
    // A countdown already running is left alone, so further unlikely changes do not push the
    // stand-down back. Only becoming likely again cancels it.
    if (!isCutoutPrepared_ || !standDownTimer_.isEmpty()) {
        return;
    }
    // A moment's grace: a drop on Cut Out reaches the engine after the drag has ended, and the island may
    // come back for the next drag.
    const std::uint64_t generation = ++standDownGeneration_;
    // A timer that has already posted its job can no longer be stopped by cancelling it. If Cut
    // Out becomes likely and then unlikely again before that job runs, a new timer raises the
    // number, say from 1 to 2, and the job still carrying 1 leaves the new countdown alone.
    standDownTimer_ =
        scheduleOwned(scheduler_, kCutoutStandDownGrace,
                      [this, main = &main_, alive = std::weak_ptr<const bool>(alive_), generation] {
                          // The executor is reached through its own copied pointer because the
                          // timer may fire on another thread when the app state is already gone.
                          // Nothing behind this is touched until the posted job has checked alive.
                          main->post([this, alive, generation] {
                              if (!alive.lock() || generation != standDownGeneration_) {
                                  return; // a later timer took its place
                              }
                              // This timer has fired, so the handle lets go of it. A handle that
                              // still counted as occupied would make updateCutoutReadiness skip
                              // the next countdown.
                              standDownTimer_.release();
                              // Asked again because a drag may have begun between the timer firing
                              // and this job running.
                              if (isCutoutLikely() || !isCutoutPrepared_) {
                                  return;
                              }
                              isCutoutPrepared_ = false;
                              cutout_->standDown();
                          });
                      });
}

void AppState::setIslandShown(bool shown) {
    assign(this, isIslandShown_, shown, &AppState::isIslandShownChanged);
    updateCutoutReadiness();
}

void AppState::setCardRowContentWidth(double width) {
    // NaN does not compare equal to itself, so assign would take a repeated NaN for a change and
    // signal every time. The height setter has the same guard.
    if (std::isnan(width) && std::isnan(cardRowContentWidth_)) {
        return;
    }
    assign(this, cardRowContentWidth_, width, &AppState::cardRowContentWidthChanged);
}

void AppState::setCardRowContentHeight(double height) {
    if (std::isnan(height) && std::isnan(cardRowContentHeight_)) {
        return;
    }
    assign(this, cardRowContentHeight_, height, &AppState::cardRowContentHeightChanged);
}

void AppState::setPinned(bool pinned) {
    assign(this, isPinned_, pinned, &AppState::isPinnedChanged);
}

// --- Preferences ------------------------------------------------------------------------------------------

void AppState::setPreferences(const QuilloryPreferences& preferences) {
    if (preferences == preferences_) {
        return;
    }
    // The new value is in place before preferencesChanged goes out. preferencesChangedFrom comes
    // last, when the value has been handed to the store and the cue switch follows it, so its
    // listeners can rely on both.
    const QuilloryPreferences previous = std::exchange(preferences_, preferences);
    emit preferencesChanged();
    preferencesStore_->save(preferences_);
    feedback_->soundEffectsEnabled = preferences_.soundEffectsEnabled;
    emit preferencesChangedFrom(previous);
}

void AppState::updatePreferences(const std::function<void(QuilloryPreferences&)>& change) {
    // The change works on a copy, so several edited fields lead to one save and one round of
    // signals, and a change that ends up with equal values leads to none.
    QuilloryPreferences changed = preferences_;
    change(changed);
    setPreferences(changed);
}

// --- Shelf
// ----------------------------------------------------------------------------------------------------

void AppState::addToShelf(std::vector<std::filesystem::path> urls) {
    if (urls.empty()) {
        return;
    }
    auto batch = std::make_shared<ShelfBatch>();
    batch->generation = shelfGeneration_;
    batch->urls = urls;
    // Queued before the inspection starts, so the queue keeps the order of the calls whatever
    // order the answers come in. The queue owns the batch and the callback refers to it only
    // weakly.
    shelfBatches_.push_back(batch);
    files_->inspect(
        std::move(urls), true,
        [this, main = &main_, alive = std::weak_ptr<const bool>(alive_),
         weakBatch = std::weak_ptr<ShelfBatch>(batch)](std::vector<BackgroundFileWork::Facts> facts) {
            main->post([this, alive, weakBatch, facts = std::move(facts)]() mutable {
                const auto batch = weakBatch.lock();
                if (!alive.lock() || !batch) {
                    return;
                }
                batch->facts = std::move(facts);
                applyReadyShelfBatches();
            });
        });
}

void AppState::applyReadyShelfBatches() {
    // Stops at the first batch still waiting for its facts. If A and then B were added and B is
    // inspected first, B waits; when A's facts arrive, this loop applies A and then B.
    while (!shelfBatches_.empty() && shelfBatches_.front()->facts) {
        const std::shared_ptr<ShelfBatch> batch = shelfBatches_.front();
        shelfBatches_.pop_front();
        if (batch->generation != shelfGeneration_) {
            continue;
        }
        // Files already on the shelf, or twice in this call, are held once.
        std::set<std::filesystem::path> held;
        for (const ShelfEntry& entry : shelf_) {
            held.insert(entry.url);
        }
        std::vector<ShelfEntry> added;
        for (std::size_t i = 0; i < batch->urls.size(); ++i) {
            const std::filesystem::path& url = batch->urls[i];
            if (!held.insert(url).second) {
                continue;
            }
            // Facts belong to files by position. An answer shorter than the list leaves the
            // remaining files with default facts, and they still go on the shelf.
            const BackgroundFileWork::Facts facts =
                i < batch->facts->size() ? (*batch->facts)[i] : BackgroundFileWork::Facts{};
            added.push_back({Uuid::random(), url, facts.kind, facts.bytes});
        }
        if (added.empty()) {
            continue;
        }
        // One hold for each entry, matched by the one clearShelf gives up. Files skipped as
        // duplicates take no hold, otherwise the count would never come back down.
        for (const ShelfEntry& entry : added) {
            stagingReferences_.retain(entry.url);
        }
        shelf_.insert(shelf_.end(), added.begin(), added.end());
        emit shelfChanged();
        updateCutoutReadiness();
        feedback_->pop();
        emit contentChanged();
    }
}

void AppState::clearShelf() {
    // Raised before the check for an empty shelf. Files may still be under inspection while
    // nothing is shown yet, and a clear must keep those from turning up afterwards.
    ++shelfGeneration_;
    if (shelf_.empty()) {
        return;
    }
    for (const ShelfEntry& entry : shelf_) {
        stagingReferences_.relinquish(entry.url);
    }
    shelf_.clear();
    emit shelfChanged();
    updateCutoutReadiness();
}

// --- Drops
// ----------------------------------------------------------------------------------------------------

void AppState::handleDrop(std::vector<std::filesystem::path> urls, const DropTarget& target,
                          std::optional<Uuid> previous) {
    if (urls.empty()) {
        return;
    }
    if (target.actionKind() == DropActionKind::shelf) {
        addToShelf(std::move(urls));
        return;
    }
    // If the previous card has left the island in the meantime, null is passed and the new card is
    // not chained to it.
    intake_.accept(std::move(urls), target, previous ? listedCard(*previous) : nullptr);
}

void AppState::showNewCard(const CardPtr& card) {
    // Connected before the run starts, so that its state changes reach hasRunningCard. The
    // connection lasts as long as the card does, so a card that leaves the list and comes back
    // needs no new one.
    connect(card.get(), &ResultCard::stateChanged, this, &AppState::refreshHasRunningCard);
    std::vector<CardPtr> cards = cards_;
    // The new card takes its predecessor's place if that one is still shown. If it was removed
    // while the output directory was being made, or there is none, the new card goes first.
    const auto replaced =
        card->previous_ ? std::find(cards.begin(), cards.end(), card->previous_) : cards.end();
    if (replaced != cards.end()) {
        *replaced = card;
    } else {
        cards.insert(cards.begin(), card);
    }
    replaceCards(std::move(cards));
    feedback_->pop();
    emit contentChanged();
    runner_.start(card);
}

// --- Banners
// --------------------------------------------------------------------------------------------------

void AppState::showBanner(std::string text, IslandBanner::Style style, std::chrono::milliseconds duration,
                          std::optional<IslandBanner::Action> action) {
    // Each banner gets a fresh id, even with the same text. A removal job already posted for an
    // older banner sees a different id and leaves this one up.
    const Uuid id = Uuid::random();
    const bool untilDismissed = duration == kBannerUntilDismissed;
    banner_ = IslandBanner{id, style, std::move(text), action, untilDismissed};
    emit bannerChanged();
    if (untilDismissed) {
        bannerTimer_.cancel();
        return;
    }
    // The timer runs wherever the scheduler runs its tasks; the removal happens on the main thread, and only
    // if this banner is still the one shown.
    bannerTimer_ = scheduleOwned(scheduler_, duration,
                                 [this, main = &main_, alive = std::weak_ptr<const bool>(alive_), id] {
                                     main->post([this, alive, id] {
                                         if (!alive.lock() || !banner_ || banner_->id != id) {
                                             return;
                                         }
                                         banner_.reset();
                                         emit bannerChanged();
                                     });
                                 });
}

void AppState::dismissBanner() {
    if (!banner_) {
        return;
    }
    // Dismissing the banner of a clear takes away only the offer. What was cleared stays held
    // until clearedTimer_ ends, as that timer is separate from the banner's.
    bannerTimer_.cancel();
    banner_.reset();
    emit bannerChanged();
}

// --- Cards
// ----------------------------------------------------------------------------------------------------

void AppState::replaceCards(std::vector<CardPtr> cards) {
    // Every change of cards_ goes through here, which keeps each listed card's input holds
    // balanced. Cards are compared by object: those only in the new list take holds, those only in
    // the old list give them up, and those in both are left alone.
    std::unordered_set<const ResultCard*> before;
    for (const CardPtr& card : cards_) {
        before.insert(card.get());
    }
    std::unordered_set<const ResultCard*> after;
    for (const CardPtr& card : cards) {
        after.insert(card.get());
    }
    // A card that comes back (stepped back to, or brought back by a late rename) needs its folder again.
    for (const CardPtr& card : cards) {
        if (before.contains(card.get())) {
            continue;
        }
        // The folder was handed back for deletion earlier, so it is protected again. Clearing the
        // flag lets a later releaseOutputDirectories hand it back once more.
        if (card->sessionReleased_) {
            staging_->protect(card->sessionDirectory());
            card->sessionReleased_ = false;
        }
        for (const auto& input : card->inputs()) {
            stagingReferences_.retain(input);
        }
    }
    // Leaving cards let go only after arriving ones have taken their holds. A file that is an
    // input of both therefore keeps at least one hold throughout.
    for (const CardPtr& card : cards_) {
        if (after.contains(card.get())) {
            continue;
        }
        for (const auto& input : card->inputs()) {
            stagingReferences_.relinquish(input);
        }
    }
    cards_ = std::move(cards);
    emit cardsChanged();
    refreshHasRunningCard();
}

void AppState::refreshHasRunningCard() {
    const bool running = std::any_of(cards_.begin(), cards_.end(),
                                     [](const CardPtr& card) { return card->state().isRunning(); });
    assign(this, hasRunningCard_, running, &AppState::hasRunningCardChanged);
}

void AppState::releaseOutputDirectories(const ResultCard& card) {
    // The walk stops at the first card that is shown: that card's inputs are its predecessor's outputs, and
    // stepping back from it must find them. A folder is handed back once, however often a walk passes it.
    std::vector<std::filesystem::path> folders;
    // Call this only after the list has been changed, since a card still listed ends the walk at
    // once. Take C chained from B, chained from A: removing C releases C, B and A, while stepping
    // back from C to B shows B again and releases only C.
    for (const ResultCard* step = &card; step != nullptr && !isListed(*step); step = step->previous_.get()) {
        // The walk reaches cards through a const reference, but the flag has to be set before the
        // folder is handed over so that no later walk hands it over again.
        auto& released = const_cast<ResultCard*>(step)->sessionReleased_;
        if (!released) {
            released = true;
            folders.push_back(step->sessionDirectory());
        }
    }
    if (!folders.empty()) {
        releaseOneAfterAnother(staging_, main_,
                               std::make_shared<const std::vector<std::filesystem::path>>(std::move(folders)),
                               0);
    }
}

void AppState::removeCard(const Uuid& cardID) {
    if (const CardPtr card = listedCard(cardID)) {
        removeCard(card);
    }
}

void AppState::removeCard(const CardPtr& card) {
    // The card need not be listed; its folders are released either way. The caller must hold its
    // own pointer and not pass an element of cards_, because replaceCards reassigns that list
    // while the card is still needed below.
    runner_.cancel(*card);
    std::vector<CardPtr> remaining = cards_;
    std::erase_if(remaining, [&](const CardPtr& shown) { return shown->id() == card->id(); });
    if (remaining.size() != cards_.size()) {
        replaceCards(std::move(remaining));
    }
    releaseOutputDirectories(*card);
    emit contentChanged();
}

void AppState::cancelCard(const Uuid& cardID) {
    if (const CardPtr card = listedCard(cardID)) {
        runner_.cancel(*card);
    }
}

void AppState::revertToPrevious(const Uuid& cardID) {
    const CardPtr card = listedCard(cardID);
    if (!card || !card->previous_) {
        return;
    }
    // Stopped before the swap. The predecessor then takes the same position: with X and C shown
    // and C chained from B, the list becomes X and B.
    runner_.cancel(*card);
    std::vector<CardPtr> cards = cards_;
    for (CardPtr& shown : cards) {
        if (shown == card) {
            shown = card->previous_;
        }
    }
    replaceCards(std::move(cards));
    releaseOutputDirectories(*card);
    emit contentChanged();
}

void AppState::clearIsland() {
    forgetClearedIsland(); // an earlier clear can't be undone any more
    ClearedIsland cleared{cards_, shelf_, isPinned_};
    for (const CardPtr& card : cleared.cards) {
        runner_.cancel(*card);
    }
    // Held while the clear can be undone: the cards' inputs and the shelf's files stay where they are.
    for (const CardPtr& card : cleared.cards) {
        // These holds are taken before the list and the shelf give up theirs below. A file held
        // once goes from one to two and back to one, and so is not let go in between.
        for (const auto& input : card->inputs()) {
            stagingReferences_.retain(input);
        }
    }
    for (const ShelfEntry& entry : cleared.shelf) {
        stagingReferences_.retain(entry.url);
    }
    if (!cards_.empty()) {
        replaceCards({});
    }
    clearShelf();
    setPinned(false);
    // Clearing an island that was only pinned offers no undo, as there are no cards or files to
    // bring back.
    if (!cleared.cards.empty() || !cleared.shelf.empty()) {
        cleared_ = std::move(cleared);
        showBanner(AppTexts::islandCleared(), IslandBanner::Style::info, kUndoClearDuration,
                   IslandBanner::Action::undoClearIsland);
        // The hold has its own timer because another banner may replace the offer before the time
        // is over. The output directories are not released here; forgetClearedIsland does that.
        clearedTimer_ = scheduleOwned(scheduler_, kUndoClearDuration,
                                      [this, main = &main_, alive = std::weak_ptr<const bool>(alive_)] {
                                          main->post([this, alive] {
                                              if (alive.lock()) {
                                                  forgetClearedIsland();
                                              }
                                          });
                                      });
    }
    emit contentChanged();
}

void AppState::forgetClearedIsland() {
    clearedTimer_.cancel();
    if (!cleared_) {
        return;
    }
    // Moved out and reset first, so that canUndoClearIsland already answers false for anything
    // that runs from the steps below.
    const ClearedIsland cleared = std::move(*cleared_);
    cleared_.reset();
    for (const CardPtr& card : cleared.cards) {
        for (const auto& input : card->inputs()) {
            stagingReferences_.relinquish(input);
        }
    }
    for (const ShelfEntry& entry : cleared.shelf) {
        stagingReferences_.relinquish(entry.url);
    }
    // A card a late rename brought back is shown again and keeps its folder.
    for (const CardPtr& card : cleared.cards) {
        releaseOutputDirectories(*card);
    }
    dropUndoClearBanner();
}

void AppState::dropUndoClearBanner() {
    // Another banner may have taken over since, and that one stays. The timer of the banner taken
    // down here needs no cancelling: its job finds no banner or a different id and does nothing.
    if (banner_ && banner_->action == IslandBanner::Action::undoClearIsland) {
        banner_.reset();
        emit bannerChanged();
    }
}

void AppState::undoClearIsland() {
    clearedTimer_.cancel();
    if (!cleared_) {
        return;
    }
    const ClearedIsland cleared = std::move(*cleared_);
    cleared_.reset();
    // Cards made since the clear stay first; the cleared ones follow in their order.
    std::vector<CardPtr> cards = cards_;
    for (const CardPtr& card : cleared.cards) {
        // A late rename may already have brought this card back, and listing it twice would show
        // it twice.
        if (!isListed(*card)) {
            cards.push_back(card);
        }
    }
    if (cards.size() != cards_.size()) {
        replaceCards(std::move(cards)); // holds their inputs again
    }
    // The clear's holds end only now, when the list has its own on the same inputs. Cards that
    // were already back had theirs from reinstate.
    for (const CardPtr& card : cleared.cards) {
        for (const auto& input : card->inputs()) {
            stagingReferences_.relinquish(input);
        }
    }
    // The shelf's files come back behind any added since; the hold kept for the undo becomes the shelf's.
    bool shelfGrew = false;
    for (const ShelfEntry& entry : cleared.shelf) {
        const bool held = std::any_of(shelf_.begin(), shelf_.end(),
                                      [&](const ShelfEntry& shown) { return shown.url == entry.url; });
        if (held) {
            stagingReferences_.relinquish(entry.url);
        } else {
            shelf_.push_back(entry);
            shelfGrew = true;
        }
    }
    if (shelfGrew) {
        emit shelfChanged();
    }
    // Only ever pins. If the island was unpinned when cleared and the user has pinned it since,
    // that pin stays.
    if (cleared.pinned) {
        setPinned(true);
    }
    dropUndoClearBanner();
    emit contentChanged();
}

void AppState::rerun(const Uuid& cardID, std::optional<CutoutOptions> cutoutOptions,
                     std::optional<BeautifyConfig> beautifyConfig) {
    const CardPtr card = listedCard(cardID);
    if (!card) {
        return;
    }
    // The card and the preferences take the new options before the runner is called. Changing
    // preferences signals listeners at once; the local pointer keeps the card alive even if one of
    // them removes it.
    if (beautifyConfig) {
        card->setBeautifyConfig(*beautifyConfig);
        updatePreferences(
            [&](QuilloryPreferences& preferences) { preferences.beautifyConfig = *beautifyConfig; });
    }
    if (cutoutOptions) {
        card->setCutoutOptions(*cutoutOptions);
        updatePreferences(
            [&](QuilloryPreferences& preferences) { preferences.cutoutOptions = *cutoutOptions; });
    }
    runner_.rerun(card);
}

void AppState::undoRenames(const Uuid& cardID) {
    if (const CardPtr card = listedCard(cardID)) {
        runner_.undoRenames(card);
    }
}

void AppState::reinstate(const CardPtr& card) {
    // To replaceCards this is an arriving card, so its folder is protected again if it had been
    // released and its inputs are held. The card must not be listed already, as nothing here
    // checks for a second entry.
    std::vector<CardPtr> cards = cards_;
    cards.insert(cards.begin(), card);
    replaceCards(std::move(cards));
    emit contentChanged();
}

void AppState::runEnded(ResultCard& card) {
    switch (card.state().phase) {
    case ResultCard::State::Phase::done:
        feedback_->success();
        if (const auto& text = card.copiedText()) {
            clipboard_->setText(*text);
            showBanner(AppTexts::textCopiedToClipboard(), IslandBanner::Style::success);
        }
        // The finished card's session is touched before the sweep is started, so the workspace
        // gets the two requests in that order.
        staging_->touch(card.sessionDirectory());
        sweepStagingSessions();
        break;
    case ResultCard::State::Phase::failed:
        feedback_->failure();
        break;
    // A cancelled run gives no cue and no banner; only contentChanged follows.
    case ResultCard::State::Phase::cancelled:
    case ResultCard::State::Phase::running:
        break;
    }
    emit contentChanged();
}

void AppState::copyText(const std::string& text) {
    clipboard_->setText(text);
    showBanner(AppTexts::textCopiedToClipboard(), IslandBanner::Style::success);
}

void AppState::sweepStagingSessions() {
    // The answer is ignored, so callers are not told which folders were collected or whether the
    // collection failed.
    staging_->collectGarbage(std::chrono::system_clock::now(),
                             [](Outcome<std::vector<std::filesystem::path>>) {});
}

} // namespace quillory
