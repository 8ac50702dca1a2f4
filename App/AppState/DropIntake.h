// SPDX-License-Identifier: GPL-3.0-or-later
// Turns a drop on a bubble or pill into a result card: between its arrival and its card, a drop's files are
// put in order and classified, the ones that suit the action (and the pill's media kind) are kept, each file
// once, and the card's output directory is made. A drop that nothing suits shows a warning that names the
// action and plays the failure cue; one whose folder can't be made shows the error. A made card is handed to
// the app state, which shows it and starts its run.
//
// Threading. The intake lives on the main thread and every member is called there. Thousands of dropped paths
// are ordered and classified on the pool, and the staging workspace answers on a pool thread; each answer is
// posted to the main executor before it touches a pending drop, and does nothing once the intake is gone.
// Nothing on the main thread waits for a file or a folder.
#pragma once

#include "BackgroundFileWork.h"
#include "Executor.h"
#include "IslandTypes.h"
#include "Outcome.h"
#include "QuilloryPreferences.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillory {

class Feedback;
class ResultCard;
class StagingWorkspace;

class DropIntake {
public:
    using CardPtr = std::shared_ptr<ResultCard>;

    struct Dependencies {
        std::shared_ptr<StagingWorkspace> staging; // makes each card's output directory
        std::shared_ptr<BackgroundFileWork> files; // classifies the dropped files
        std::shared_ptr<Feedback> feedback;        // the failure cue of a refused drop
        Executor* mainExecutor = nullptr;          // this thread; outlives the intake
        Executor* pool = nullptr;                  // orders the dropped paths; outlives the intake
    };

    // What the intake asks of the app state that owns it; called on the main thread only.
    struct Hooks {
        // Read when a card is made: the options it starts with.
        std::function<const QuilloryPreferences&()> preferences;
        std::function<void(std::string, IslandBanner::Style)> showBanner;
        // A disk that can't take the results (full, read-only, not writable): shown until dismissed.
        std::function<void(std::string)> showDiskProblem;
        // A new running card, chained onto its previous card if the drop named one: show it and run it.
        std::function<void(const CardPtr&)> placeCard;
    };

    DropIntake(Dependencies dependencies, Hooks hooks);
    DropIntake(const DropIntake&) = delete;
    DropIntake& operator=(const DropIntake&) = delete;

    // Files dropped on a bubble or pill (never the shelf), in drop order; `previous` is the card whose
    // outputs were dragged, or null. Returns at once; the card is placed when its output directory is made.
    void accept(std::vector<std::filesystem::path> urls, const DropTarget& target, CardPtr previous);

private:
    // A drop between its arrival and its card: its files are classified, then its output directory is made.
    struct PendingDrop {
        std::vector<std::filesystem::path> urls;
        std::vector<MediaKind> kinds;
        DropTarget target;
        CardPtr previous;
    };
    void keepSuitedFiles(std::uint64_t number, std::vector<std::filesystem::path> urls,
                         std::vector<BackgroundFileWork::Facts> facts);
    void placeCard(std::uint64_t number, const Outcome<std::filesystem::path>& outputDirectory);

    std::shared_ptr<StagingWorkspace> staging_;
    std::shared_ptr<BackgroundFileWork> files_;
    std::shared_ptr<Feedback> feedback_;
    Executor& main_;
    Executor& pool_;
    Hooks hooks_;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);

    std::map<std::uint64_t, PendingDrop> pendingDrops_;
    std::uint64_t dropCounter_ = 0;
};

} // namespace quillory
