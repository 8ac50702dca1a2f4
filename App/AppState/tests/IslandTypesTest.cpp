// SPDX-License-Identifier: GPL-3.0-or-later
#include "IslandTypes.h"
#include "AppServices.h"
#include "AppTexts.h"
#include "BackgroundPresets.h"
#include "BackgroundSwatch.h"
#include "Feedback.h"
#include "QuilloryPreferences.h"
#include "ResultCard.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace quillory;

namespace {

// Checks the island's value types, texts, swatches and sound cues, mostly by comparing them with
// tables of expected results. The cards built here serve the chain test: each takes over a
// reference to its predecessor, so a chain grows by passing the newest card back in. Their paths
// are fixed placeholders, as that test looks at ownership and history and not at files.
std::shared_ptr<ResultCard> makeCard(DropTarget target, std::shared_ptr<ResultCard> previous = nullptr) {
    return std::make_shared<ResultCard>(
        target, std::vector<std::filesystem::path>{"/tmp/in.png"}, "/tmp/session", std::move(previous),
        QuilloryPreferences::defaultCutoutOptions(), QuilloryPreferences::defaultBeautifyConfig());
}

} // namespace

TEST(DropTarget, SubTargetsPerBubbleAndKind) {
    using enum CompressionPreset;
    const std::vector<DropTarget> allAspects = {DropTarget::beautify(BeautifyAspectRatio::automatic),
                                                DropTarget::beautify(BeautifyAspectRatio::landscape16x9),
                                                DropTarget::beautify(BeautifyAspectRatio::portrait3x4),
                                                DropTarget::beautify(BeautifyAspectRatio::square1x1)};
    const std::vector<DropTarget> renamePills = {DropTarget::smartRenamePill(), DropTarget::renameCopyText()};
    struct Case {
        DropActionKind bubble;
        // nullopt stands for a drag whose kind is not known.
        std::optional<MediaKind> kind;
        std::vector<DropTarget> pills;
    };
    // Compress chooses its pills by kind and offers none for an unknown or other kind, while the
    // beautify and rename rows expect the same pills with and without a kind. The lists are
    // compared as vectors, so the order of the pills counts too.
    const std::vector<Case> cases = {
        {DropActionKind::compress, std::nullopt, {}},
        {DropActionKind::compress, MediaKind::other, {}},
        {DropActionKind::compress,
         MediaKind::image,
         {DropTarget::compress(imageSmart), DropTarget::compress(imageWebP),
          DropTarget::compress(imageExtreme), DropTarget::compress(imageStripExifOnly)}},
        {DropActionKind::compress,
         MediaKind::video,
         {DropTarget::compress(videoDiscord10MB), DropTarget::compress(videoEmail25MB),
          DropTarget::compress(videoWeChatHD), DropTarget::compress(videoToGIF)}},
        {DropActionKind::compress,
         MediaKind::pdf,
         {DropTarget::compress(pdfScreen144DPI), DropTarget::compress(pdfEmail96DPI)}},
        {DropActionKind::beautify, std::nullopt, allAspects},
        {DropActionKind::beautify, MediaKind::video, allAspects},
        {DropActionKind::smartRename, MediaKind::video, renamePills},
        {DropActionKind::smartRename, std::nullopt, renamePills},
        {DropActionKind::cutout, MediaKind::image, {}},
        {DropActionKind::shelf, MediaKind::image, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DropTarget::subTargets(c.bubble, c.kind), c.pills)
            << rawValue(c.bubble) << " / " << (c.kind ? rawValue(*c.kind) : "none");
    }
}

TEST(DropTarget, ActionKindRenameAndIdentity) {
    struct Case {
        DropTarget target;
        DropActionKind action;
        bool isRename;
    };
    // The last row is the exception to watch: copying text belongs to the smartRename bubble, yet
    // it is not a rename. Code that asks for the action kind alone can't tell the two apart.
    const std::vector<Case> cases = {
        {DropTarget::shelf(), DropActionKind::shelf, false},
        {DropTarget::action(DropActionKind::cutout), DropActionKind::cutout, false},
        {DropTarget::action(DropActionKind::compress), DropActionKind::compress, false},
        {DropTarget::compress(CompressionPreset::videoToGIF), DropActionKind::compress, false},
        {DropTarget::beautify(BeautifyAspectRatio::square1x1), DropActionKind::beautify, false},
        {DropTarget::action(DropActionKind::smartRename), DropActionKind::smartRename, true},
        {DropTarget::smartRenamePill(), DropActionKind::smartRename, true},
        {DropTarget::renameCopyText(), DropActionKind::smartRename, false},
    };
    // Equal targets would collapse in the set, so a size of 8 for 8 rows shows that they all
    // differ, including the three that share the smartRename action.
    std::unordered_set<DropTarget> distinct;
    for (const Case& c : cases) {
        EXPECT_EQ(c.target.actionKind(), c.action);
        EXPECT_EQ(c.target.isRename(), c.isRename);
        distinct.insert(c.target);
    }
    EXPECT_EQ(distinct.size(), cases.size());
    // Equality has to look at the payload as well as at the action: two presets of one bubble
    // differ, and so do the bare bubble and one of its pills.
    EXPECT_NE(DropTarget::compress(CompressionPreset::imageWebP),
              DropTarget::compress(CompressionPreset::imageExtreme));
    EXPECT_NE(DropTarget::action(DropActionKind::compress),
              DropTarget::compress(CompressionPreset::imageWebP));
    // Equal targets must hash alike, or a hash set could hold the same target twice.
    EXPECT_EQ(std::hash<DropTarget>{}(DropTarget::compress(CompressionPreset::imageWebP)),
              std::hash<DropTarget>{}(DropTarget::compress(CompressionPreset::imageWebP)));
}

TEST(ResultCard, ALongChainIsTornDownInALoopAndStopsAtACardHeldElsewhere) {
    // Nested destruction would need 10,000 frames of ~ResultCard; the sanitizer build's stack would not last.
    std::shared_ptr<ResultCard> newest;
    // A second owner for a card in the middle of the chain; the weak pointers below watch
    // lifetimes without extending them.
    std::shared_ptr<ResultCard> heldElsewhere;
    std::weak_ptr<ResultCard> oldest;
    std::weak_ptr<ResultCard> aboveHeld;
    for (int i = 0; i < 10'000; ++i) {
        // After the assignment the previous card is owned by its successor alone, except card
        // 5,000, which heldElsewhere also owns.
        newest = makeCard(DropTarget::action(DropActionKind::compress), newest);
        if (i == 0) {
            oldest = newest;
        } else if (i == 5'000) {
            heldElsewhere = newest;
        } else if (i == 5'001) {
            aboveHeld = newest;
        }
    }
    // The history gathers one action per card along the whole chain.
    EXPECT_EQ(newest->actionHistory().size(), 10'000u);
    // Frees cards 9,999 down to 5,001. Card 5,000 still has an owner, so the teardown has to stop
    // there and leave its predecessors alone.
    newest.reset();
    EXPECT_TRUE(aboveHeld.expired());
    EXPECT_FALSE(oldest.expired()); // still the held card's chain
    // Now the last owner of card 5,000 goes, and the remaining 5,001 cards down to card 0 follow.
    heldElsewhere.reset();
    EXPECT_TRUE(oldest.expired());
}

TEST(AppTexts, MessagesAndBackgroundNames) {
    EXPECT_EQ(unsupportedItemMessage(DropActionKind::shelf), "This item can't be added.");
    EXPECT_EQ(unsupportedItemMessage(DropActionKind::cutout), "Cut Out works with images.");
    EXPECT_EQ(unsupportedItemMessage(DropActionKind::compress),
              "Compress works with images, videos and PDFs.");
    EXPECT_EQ(unsupportedItemMessage(DropActionKind::beautify),
              "Beautify works with images and screenshots.");
    EXPECT_EQ(unsupportedItemMessage(DropActionKind::smartRename),
              "AI Rename works with images, screenshots and PDFs.");
    EXPECT_EQ(failedCountText(2), "2 failed");
    EXPECT_EQ(backgroundDisplayName("paper_mist"), "Mist Gray");
    EXPECT_EQ(backgroundDisplayName("mesh_dusk"), "Dusk Mesh");
    // An unknown id comes back unchanged. That is what gives the loop below its meaning: a preset
    // without a name would return its own id.
    EXPECT_EQ(backgroundDisplayName("no_such_background"), "no_such_background");
    // Every preset of the catalogue has a name of its own.
    for (const BackgroundPreset& preset : BackgroundPresets::all()) {
        EXPECT_NE(backgroundDisplayName(preset.id), preset.id);
    }
}

TEST(BackgroundSwatch, OnePerPresetWithAtMostThreeColours) {
    const auto& swatches = backgroundSwatches();
    const auto& presets = BackgroundPresets::all();
    // An assertion that ends the test, because the loop indexes both lists with the same i.
    ASSERT_EQ(swatches.size(), presets.size());
    for (std::size_t i = 0; i < presets.size(); ++i) {
        EXPECT_EQ(swatches[i].id, presets[i].id);
        // A preset with five colours keeps its first three, one with two keeps both.
        const std::size_t expected = std::min<std::size_t>(3, presets[i].colors.size());
        // The sizes must be settled before std::equal, which takes its length from the swatch and
        // would otherwise read past the preset's colours.
        ASSERT_EQ(swatches[i].colors.size(), expected);
        EXPECT_TRUE(
            std::equal(swatches[i].colors.begin(), swatches[i].colors.end(), presets[i].colors.begin()));
    }
    EXPECT_EQ(&backgroundSwatches(), &swatches); // built once
    // The copy lives at another address, so equality and hash have to follow the contents.
    const BackgroundSwatch copy = swatches.front();
    EXPECT_EQ(copy, swatches.front());
    EXPECT_EQ(std::hash<BackgroundSwatch>{}(copy), std::hash<BackgroundSwatch>{}(swatches.front()));
}

TEST(Feedback, CuesAndTheirSwitch) {
    struct Recorder final : SoundPlayer {
        void play(std::string_view name, float volume) override {
            // Copies the name, since a string_view does not own its text and the record outlives
            // the call.
            sounds.emplace_back(std::string(name), volume);
        }
        std::vector<std::pair<std::string, float>> sounds;
    };
    auto sink = std::make_shared<Recorder>();
    Feedback feedback(sink);
    feedback.pop();
    feedback.success();
    feedback.failure();
    EXPECT_EQ(sink->sounds, (std::vector<std::pair<std::string, float>>{
                                {"message-new-instant", 0.25f}, {"complete", 0.3f}, {"dialog-error", 0.2f}}));

    // Cues played while the switch is off are dropped, not queued: the count stays at 3, and after
    // switching on again one failure makes it 4, not 6.
    feedback.soundEffectsEnabled = false;
    feedback.pop();
    feedback.success();
    EXPECT_EQ(sink->sounds.size(), 3u);
    feedback.soundEffectsEnabled = true;
    feedback.failure();
    EXPECT_EQ(sink->sounds.size(), 4u);
}
