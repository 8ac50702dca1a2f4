// SPDX-License-Identifier: GPL-3.0-or-later
#include "DropIntake.h"

#include "AppTexts.h"
#include "Feedback.h"
#include "PathContainment.h"
#include "PathFacts.h"
#include "ResultCard.h"
#include "StagingGarbageCollector.h"
#include "StagingWorkspace.h"

#include <set>

namespace quillory {

DropIntake::DropIntake(Dependencies dependencies, Hooks hooks)
    : staging_(std::move(dependencies.staging)), files_(std::move(dependencies.files)),
      feedback_(std::move(dependencies.feedback)), main_(*dependencies.mainExecutor),
      pool_(*dependencies.pool), hooks_(std::move(hooks)) {}

// Lambdas that run on other threads capture the executor itself (`main = &main_`), never reach it through the
// intake, which may be gone by then.
void DropIntake::accept(std::vector<std::filesystem::path> urls, const DropTarget& target, CardPtr previous) {
    const std::uint64_t number = ++dropCounter_;
    pendingDrops_.emplace(number, PendingDrop{{}, {}, target, std::move(previous)});
    // Thousands of dropped paths are put in order off the main thread, then classified there too.
    pool_.post([this, main = &main_, alive = std::weak_ptr<const bool>(alive_), files = files_, number,
                urls = std::move(urls)] {
        // The same file dropped twice is one input: two runs over one file would race (two renames of one
        // name).
        std::vector<std::filesystem::path> unique;
        std::set<std::filesystem::path> seen;
        for (const auto& url : urls) {
            std::filesystem::path standardized = standardizedPath(url);
            if (seen.insert(standardized).second) {
                unique.push_back(std::move(standardized));
            }
        }
        std::vector<std::filesystem::path> classified = unique;
        files->inspect(std::move(classified), false,
                       [this, main, alive, number,
                        unique = std::move(unique)](std::vector<BackgroundFileWork::Facts> facts) mutable {
                           main->post([this, alive, number, unique = std::move(unique),
                                       facts = std::move(facts)]() mutable {
                               if (alive.lock()) {
                                   keepSuitedFiles(number, std::move(unique), std::move(facts));
                               }
                           });
                       });
    });
}

void DropIntake::keepSuitedFiles(std::uint64_t number, std::vector<std::filesystem::path> urls,
                                 std::vector<BackgroundFileWork::Facts> facts) {
    const auto found = pendingDrops_.find(number);
    if (found == pendingDrops_.end()) {
        return;
    }
    PendingDrop& drop = found->second;
    drop.urls = std::move(urls);
    const DropActionKind action = drop.target.actionKind();
    const std::optional<CompressionPreset> preset = drop.target.presetPayload();
    std::vector<std::filesystem::path> kept;
    for (std::size_t i = 0; i < drop.urls.size(); ++i) {
        const MediaKind kind = i < facts.size() ? facts[i].kind : MediaKind::other;
        if (!supportedActions(kind).contains(action)) {
            continue;
        }
        if (preset && presetFacts(*preset).mediaKind != kind) {
            continue;
        }
        kept.push_back(std::move(drop.urls[i]));
        drop.kinds.push_back(kind);
    }
    drop.urls = std::move(kept);
    if (drop.urls.empty()) {
        pendingDrops_.erase(found);
        hooks_.showBanner(unsupportedItemMessage(action), IslandBanner::Style::warning);
        feedback_->failure();
        return;
    }
    staging_->makeSessionDirectory([this, main = &main_, alive = std::weak_ptr<const bool>(alive_),
                                    number](Outcome<std::filesystem::path> outputDirectory) {
        main->post([this, alive, number, outputDirectory = std::move(outputDirectory)] {
            if (alive.lock()) {
                placeCard(number, outputDirectory);
            }
        });
    });
}

void DropIntake::placeCard(std::uint64_t number, const Outcome<std::filesystem::path>& outputDirectory) {
    const auto found = pendingDrops_.find(number);
    if (found == pendingDrops_.end()) {
        return;
    }
    PendingDrop drop = std::move(found->second);
    pendingDrops_.erase(found);
    if (!succeeded(outputDirectory)) {
        const Failure& failure = std::get<1>(outputDirectory);
        // A disk that can't take the card's folder can't take any: the cause is said once, with the folder
        // the user can look for (the new folder's name means nothing to the user), until dismissed.
        if (failure.error && failure.error->errorCase() == QuilloryError::Case::outputWriteFailed) {
            if (const auto text = AppTexts::outputFolderProblem(
                    standardizedPath(staging_->root()), failure.error->posixCode(),
                    static_cast<std::int64_t>(drop.urls.size()))) {
                hooks_.showDiskProblem(*text);
                return;
            }
        }
        // Else a write failure names the dropped file.
        hooks_.showBanner(
            failure.error && !drop.urls.empty()
                ? failure.error->concerning(lastComponent(drop.urls.front())).localizedDescription()
                : failure.description,
            IslandBanner::Style::warning);
        return;
    }
    const QuilloryPreferences& preferences = hooks_.preferences();
    BeautifyConfig beautifyConfig = preferences.beautifyConfig;
    if (const auto aspect = drop.target.aspectPayload()) {
        beautifyConfig.aspectRatio = *aspect;
    }
    auto card = std::make_shared<ResultCard>(drop.target, std::move(drop.urls), std::get<0>(outputDirectory),
                                             drop.previous, preferences.cutoutOptions, beautifyConfig);
    card->inputKinds_ = std::move(drop.kinds);
    hooks_.placeCard(card);
}

} // namespace quillory
