// SPDX-License-Identifier: GPL-3.0-or-later
// The app state: the user's preferences, the shelf, the result cards, the banner, the pin and the
// island's drag and hover state. It owns the pipeline's two halves: the drop intake (DropIntake.h) turns a
// drop on a bubble into a card, and the card runner (CardRunner.h) runs cards through the engines. Both
// change cards; the card list and what the island shows stay here.
//
// Threading. The app state, its intake and its runner live on the Qt main thread and all their members are
// called there. Engine results, staging answers and file inspections arrive on pool threads and are posted to
// the main executor before they touch anything (the intake's and the runner's headers say how); nothing on
// the main thread waits for an engine, a file copy or a folder scan. Timers (banners) run on the scheduler
// and post back the same way.
//
// Observation. Every property below has a change signal; a setter given the value it already holds stores
// nothing and signals nothing. `cardsChanged` fires on every change of the card list. Views hold cards by id
// and look them up with card(), which answers a guarded pointer that becomes null when the card is gone.
//
// What the island calls:
//  - drops: handleDrop (with the card the files came from for a drag of the island's own results, found with
//    cardForOutputs), addToShelf, clearShelf;
//  - cards: removeCard, cancelCard (a running card stays, ends cancelled), revertToPrevious, rerun (new
//    options from a card's controls), undoRenames, copyText; clearIsland;
//  - state written by the island's controller and views: hoveredTarget, expandedBubble, dragKind,
//    dragFileCount, isDragOverIsland, isFileDragActive, isIslandShown, cardRowContentHeight, isPinned;
//  - preferences: setPreferences or updatePreferences (saved off the main thread, then
//  preferencesChangedFrom);
//  - signals: contentChanged after the app state's own operations changed the shelf or the cards, and
//    preferencesChangedFrom(previous) after every real change of the preferences.
#pragma once

#include "AppServices.h"
#include "BackgroundFileWork.h"
#include "CardRunner.h"
#include "DropIntake.h"
#include "Engines.h"
#include "Feedback.h"
#include "IslandTypes.h"
#include "PreferencesPersistence.h"
#include "QuilloryPreferences.h"
#include "ResultCard.h"
#include "Scheduler.h"
#include "StagingReferences.h"
#include "StagingWorkspace.h"
#include "TextClipboard.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillory {

class AppState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(quillory::QuilloryPreferences preferences READ preferences WRITE setPreferences NOTIFY
                   preferencesChanged)
    Q_PROPERTY(std::vector<quillory::ShelfEntry> shelf READ shelf NOTIFY shelfChanged)
    Q_PROPERTY(std::vector<quillory::Uuid> cardIDs READ cardIDs NOTIFY cardsChanged)
    Q_PROPERTY(bool hasRunningCard READ hasRunningCard NOTIFY hasRunningCardChanged)
    Q_PROPERTY(std::optional<quillory::DropTarget> hoveredTarget READ hoveredTarget WRITE setHoveredTarget
                   NOTIFY hoveredTargetChanged)
    Q_PROPERTY(std::optional<quillory::DropActionKind> expandedBubble READ expandedBubble WRITE
                   setExpandedBubble NOTIFY expandedBubbleChanged)
    Q_PROPERTY(
        std::optional<quillory::MediaKind> dragKind READ dragKind WRITE setDragKind NOTIFY dragKindChanged)
    Q_PROPERTY(int dragFileCount READ dragFileCount WRITE setDragFileCount NOTIFY dragFileCountChanged)
    Q_PROPERTY(
        bool isDragOverIsland READ isDragOverIsland WRITE setDragOverIsland NOTIFY isDragOverIslandChanged)
    Q_PROPERTY(
        bool isFileDragActive READ isFileDragActive WRITE setFileDragActive NOTIFY isFileDragActiveChanged)
    Q_PROPERTY(bool isIslandShown READ isIslandShown WRITE setIslandShown NOTIFY isIslandShownChanged)
    Q_PROPERTY(double cardRowContentHeight READ cardRowContentHeight WRITE setCardRowContentHeight NOTIFY
                   cardRowContentHeightChanged)
    Q_PROPERTY(double cardRowContentWidth READ cardRowContentWidth WRITE setCardRowContentWidth NOTIFY
                   cardRowContentWidthChanged)
    Q_PROPERTY(std::optional<quillory::IslandBanner> banner READ banner NOTIFY bannerChanged)
    Q_PROPERTY(bool isPinned READ isPinned WRITE setPinned NOTIFY isPinnedChanged)

public:
    static constexpr std::chrono::milliseconds kBannerDuration{3500};
    // How long a clear of the island can be undone (its banner shows that long).
    static constexpr std::chrono::milliseconds kUndoClearDuration{8000};
    // The "Copied" confirmation of a card's copy action.
    static constexpr std::chrono::milliseconds kCopiedBannerDuration{1500};
    // A banner's duration that keeps it until the user dismisses it.
    static constexpr std::chrono::milliseconds kBannerUntilDismissed = std::chrono::milliseconds::max();

    struct Dependencies {
        std::shared_ptr<AppServices> services;
        Engines engines;
        std::shared_ptr<StagingWorkspace> staging;
        std::shared_ptr<PreferencesPersistence> preferencesStore;
        std::shared_ptr<BackgroundFileWork> files;
        std::shared_ptr<Feedback> feedback;
        std::shared_ptr<TextClipboard> clipboard;
        Executor* mainExecutor = nullptr; // runs jobs on this thread; outlives the app state
        Executor* pool = nullptr;         // starts a run's engine calls off the main thread; outlives the state
        Scheduler* scheduler = nullptr; // timers; outlives the app state
    };

    // Loads the preferences (not a change: nothing is saved or signalled) and sets the cue switches from
    // them.
    explicit AppState(Dependencies dependencies, QObject* parent = nullptr);
    ~AppState() override;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // --- Reading ---------------------------------------------------------------------------------------
    [[nodiscard]] const QuilloryPreferences& preferences() const { return preferences_; }
    [[nodiscard]] const std::vector<ShelfEntry>& shelf() const { return shelf_; }
    // The shown cards, newest first.
    [[nodiscard]] std::vector<Uuid> cardIDs() const;
    [[nodiscard]] std::size_t cardCount() const { return cards_.size(); }
    // A shown card, or null. The pointer turns null by itself when the card is destroyed; a card that left
    // the island may stay alive for a while (its run is still answering, or a later card chains from it).
    [[nodiscard]] QPointer<ResultCard> card(const Uuid& id) const;
    // The first shown card whose outputs include every given file (compared standardized); none for an
    // empty list.
    [[nodiscard]] std::optional<Uuid> cardForOutputs(const std::vector<std::filesystem::path>& urls) const;
    [[nodiscard]] bool hasRunningCard() const { return hasRunningCard_; }
    // An undo pass of the card's renames is under way (further undo requests are ignored until it ends).
    [[nodiscard]] bool isUndoingRenames(const Uuid& cardID) const;

    [[nodiscard]] const std::optional<DropTarget>& hoveredTarget() const { return hoveredTarget_; }
    [[nodiscard]] const std::optional<DropActionKind>& expandedBubble() const { return expandedBubble_; }
    [[nodiscard]] const std::optional<MediaKind>& dragKind() const { return dragKind_; }
    [[nodiscard]] int dragFileCount() const { return dragFileCount_; }
    [[nodiscard]] bool isDragOverIsland() const { return isDragOverIsland_; }
    [[nodiscard]] bool isFileDragActive() const { return isFileDragActive_; }
    [[nodiscard]] bool isIslandShown() const { return isIslandShown_; }
    [[nodiscard]] double cardRowContentHeight() const { return cardRowContentHeight_; }
    // The card row's content width, as the row last reported it: the island grows to show it.
    [[nodiscard]] double cardRowContentWidth() const { return cardRowContentWidth_; }
    [[nodiscard]] const std::optional<IslandBanner>& banner() const { return banner_; }
    [[nodiscard]] bool isPinned() const { return isPinned_; }

    [[nodiscard]] AppServices& services() const { return *services_; }
    // Where the island keeps dropped raw images ("Inbox" below it) and the onboarding sample ("Demo").
    [[nodiscard]] std::filesystem::path stagingRoot() const { return staging_->root(); }

    // --- Written by the island's controller and views ------------------------------------------------------
    void setHoveredTarget(const std::optional<DropTarget>& target);
    void setExpandedBubble(const std::optional<DropActionKind>& bubble);
    void setDragKind(const std::optional<MediaKind>& kind);
    void setDragFileCount(int count);
    void setDragOverIsland(bool over);
    void setFileDragActive(bool active);
    void setIslandShown(bool shown);
    void setCardRowContentHeight(double height);
    void setCardRowContentWidth(double width);
    void setPinned(bool pinned);
    void togglePin() { setPinned(!isPinned_); }

    // Replaces the preferences. A different value is saved (off the main thread), copied into the cue
    // switches and reported with preferencesChangedFrom(previous); an equal one changes nothing.
    void setPreferences(const QuilloryPreferences& preferences);
    // Changes some fields as one change of the preferences.
    void updatePreferences(const std::function<void(QuilloryPreferences&)>& change);

    // --- Operations ----------------------------------------------------------------------------------
    // Files dropped on a target, in drop order. Shelf: every file goes to the shelf. A bubble or pill: the
    // files whose kind suits the action (and the pill's media kind) become one new card, each file once; none
    // suiting shows a warning that names the action and plays the failure cue. `previous` chains the new card
    // onto the card whose outputs were dragged (it takes that card's place while it is shown). Returns at
    // once; the card appears when its output directory is made.
    void handleDrop(std::vector<std::filesystem::path> urls, const DropTarget& target,
                    std::optional<Uuid> previous = std::nullopt);
    // Puts the files not yet on the shelf onto it (one pop cue for the lot). They are measured off the main
    // thread, so they appear a moment later, in call order.
    void addToShelf(std::vector<std::filesystem::path> urls);
    void clearShelf();
    // Cancels every card, empties cards and shelf and unpins. A banner offers to undo it for a while; until
    // that time is over (or the island is cleared again) what was cleared stays held, and only then is every
    // output directory released.
    void clearIsland();
    // Brings back the cards, shelf files and pin that the last clearIsland() took away, while its banner's
    // time runs; cards that were running come back cancelled, with what they had made. Nothing otherwise.
    void undoClearIsland();
    [[nodiscard]] bool canUndoClearIsland() const { return cleared_.has_value(); }
    void showBanner(std::string text, IslandBanner::Style style,
                    std::chrono::milliseconds duration = kBannerDuration,
                    std::optional<IslandBanner::Action> action = std::nullopt);
    // Takes the banner away (the user dismissed it).
    void dismissBanner();
    // Removes a shown card, cancelling its run and releasing its output directory and those of its
    // predecessors that are not shown.
    void removeCard(const Uuid& cardID);
    // Stops a running card's run; the card stays and ends cancelled, keeping the outputs it has.
    void cancelCard(const Uuid& cardID);
    // Puts a chained card's predecessor back in its place and releases the card's output directory.
    void revertToPrevious(const Uuid& cardID);
    // Runs a card again with changed options (absent ones stay), which also become the preferences'.
    void rerun(const Uuid& cardID, std::optional<CutoutOptions> cutoutOptions,
               std::optional<BeautifyConfig> beautifyConfig);
    // Moves a card's renamed-in-place files back, newest first; ignored while a pass runs on the card.
    void undoRenames(const Uuid& cardID);
    // Puts text on the clipboard and confirms it with a banner.
    void copyText(const std::string& text);
    // Starts a garbage collection of the staging workspace.
    void sweepStagingSessions();

signals:
    void contentChanged();
    void preferencesChangedFrom(const quillory::QuilloryPreferences& previous);

    void preferencesChanged();
    void shelfChanged();
    void cardsChanged();
    void hasRunningCardChanged();
    void hoveredTargetChanged();
    void expandedBubbleChanged();
    void dragKindChanged();
    void dragFileCountChanged();
    void isDragOverIslandChanged();
    void isFileDragActiveChanged();
    void isIslandShownChanged();
    void cardRowContentHeightChanged();
    void cardRowContentWidthChanged();
    void bannerChanged();
    void isPinnedChanged();

private:
    using CardPtr = std::shared_ptr<ResultCard>;

    // Card list and what depends on it.
    [[nodiscard]] CardPtr listedCard(const Uuid& id) const;
    [[nodiscard]] bool isListed(const ResultCard& card) const;
    void replaceCards(std::vector<CardPtr> cards);
    void refreshHasRunningCard();
    void releaseOutputDirectories(const ResultCard& card);
    void removeCard(const CardPtr& card);
    // Lets go of what the last clear kept for its undo: staging references and output directories.
    void forgetClearedIsland();
    // Takes down the banner that offers to undo a clear, when it is the one shown.
    void dropUndoClearBanner();

    // Shelf batches are inspected off the main thread and applied in call order.
    struct ShelfBatch;
    void applyReadyShelfBatches();

    // What the intake and the runner hand back.
    // A new card from a drop: shown in place of its previous card (or first), then run.
    void showNewCard(const CardPtr& card);
    // A card that left the island comes back first: a rename of the user's file landed on it late.
    void reinstate(const CardPtr& card);
    // The cues, clipboard, banner and staging upkeep of a run's end.
    void runEnded(ResultCard& card);

    std::shared_ptr<AppServices> services_;
    std::shared_ptr<StagingWorkspace> staging_;
    std::shared_ptr<PreferencesPersistence> preferencesStore_;
    std::shared_ptr<BackgroundFileWork> files_;
    std::shared_ptr<Feedback> feedback_;
    std::shared_ptr<TextClipboard> clipboard_;
    Executor& main_;
    Scheduler& scheduler_;
    // Jobs posted to the main executor hold this weakly and do nothing once the app state is gone.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);

    QuilloryPreferences preferences_;
    std::vector<ShelfEntry> shelf_;
    std::vector<CardPtr> cards_;
    bool hasRunningCard_ = false;
    std::optional<DropTarget> hoveredTarget_;
    std::optional<DropActionKind> expandedBubble_;
    std::optional<MediaKind> dragKind_;
    int dragFileCount_ = 0;
    bool isDragOverIsland_ = false;
    bool isFileDragActive_ = false;
    void forgetDraggedFiles();
    // Cut Out is likely while the island is shown for a drag that may carry pictures (its files' kind not
    // yet known, or known to be pictures), or while it is shown with pictures on the shelf. Then the cut-out
    // engine gets ready in the background (the engine worker starts and reads the subject model), once,
    // so that the drop does not wait for it; once Cut Out is no longer likely and stays so for a moment
    // without a cut-out, what was started only to get ready goes (the engine's standDown).
    [[nodiscard]] bool isCutoutLikely() const;
    void updateCutoutReadiness();

    bool isCutoutPrepared_ = false;
    std::optional<MediaKind> draggedKind_; // of the drag under way, once known
    TimerHandle standDownTimer_;
    std::uint64_t standDownGeneration_ = 0;
    std::shared_ptr<CutoutProcessing> cutout_;
    bool isIslandShown_ = false;
    double cardRowContentHeight_ = 0;
    double cardRowContentWidth_ = 0;
    std::optional<IslandBanner> banner_;
    TimerHandle bannerTimer_;
    // What the last clear took away, while it can be brought back.
    struct ClearedIsland {
        std::vector<CardPtr> cards;
        std::vector<ShelfEntry> shelf;
        bool pinned = false;
    };
    std::optional<ClearedIsland> cleared_;
    TimerHandle clearedTimer_;
    bool isPinned_ = false;

    StagingReferences stagingReferences_;
    std::deque<std::shared_ptr<ShelfBatch>> shelfBatches_;
    std::uint64_t shelfGeneration_ = 0; // clearing the shelf drops batches still being inspected

    // Last, so they go first: pending drops and runs hold cards, and let them go before the card list does.
    DropIntake intake_;
    CardRunner runner_;
};

} // namespace quillory
