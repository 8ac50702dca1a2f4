// SPDX-License-Identifier: GPL-3.0-or-later
#include "SmartRenameAdapter.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

using namespace quillory;
using test::TestFolder;

namespace {

// Drives the adapter's rename and undo on real files in a temporary folder and checks both the
// reported outcome and the folder listing. A test first applies an in-place rename, which puts the
// undo record's id into the returned artifact's metadata, then hands that artifact, altered or
// not, to undoRename. Results arrive through callbacks that awaitOutcome turns into values. The
// undo history belongs to the adapter built here, so rename and undo must go through the same
// adapter.
SmartRenameAdapter makeAdapter() {
    return SmartRenameAdapter(
        SmartRenameEngine(SmartRenameEngine::Options{}, std::make_shared<RenameUndoManager>(10)),
        TextRecognitionService());
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order; without sorting, comparisons of more than one name
    // would depend on the file system.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(SmartRenameAdapter, UndoWithoutAReadableRecordIDIsNothingToUndoAndTouchesNoFile) {
    TestFolder folder;
    const auto original = folder.write("scan.png", "pixels");
    SmartRenameAdapter adapter = makeAdapter();
    const auto access = std::make_shared<UnrestrictedFileRenameAccess>();
    // Rename it in place so the history holds a real record that a wrong id could reach.
    const RenameProposal proposal{original, "Invoice", "png", "Invoice", "en", false};
    const auto applied = awaitOutcome<ProcessedArtifact>(
        [&](auto done) { adapter.apply(proposal, RenameMode::inPlace, {}, access, {}, done); });
    // The streamed std::get would throw on a success value, but gtest evaluates the message only
    // when the assertion fails.
    ASSERT_TRUE(succeeded(applied)) << std::get<Failure>(applied).description;
    const ProcessedArtifact renamed = std::get<ProcessedArtifact>(applied);
    const std::string realID = renamed.metadata.at(ArtifactMetadataKey::renameUndoRecordID);

    struct Case {
        const char* name;
        std::optional<std::string> value; // absent: no key at all
    };
    // Braces, spaces and the dropped first digit are put around or taken from the live record's
    // own id, so a parser that tidied its input would find the record and move the file.
    const std::vector<Case> cases{
        {"no key", std::nullopt},
        {"empty", ""},
        {"not a UUID", "not-a-uuid"},
        {"without hyphens", "0F2B5E7A9C3D4E1F8A6B2C4D6E8F0A1B"},
        {"in braces", "{" + realID + "}"},
        {"with spaces", " " + realID + " "},
        {"one digit short", realID.substr(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case keeps an id set in one round from reaching the next; the "no key"
        // case depends on the erase that follows.
        ProcessedArtifact artifact = renamed;
        artifact.metadata.erase(ArtifactMetadataKey::renameUndoRecordID);
        if (c.value) {
            artifact.metadata[ArtifactMetadataKey::renameUndoRecordID] = *c.value;
        }
        const auto outcome = awaitOutcome<std::filesystem::path>(
            [&](auto done) { adapter.undoRename(artifact, access, done); });
        ASSERT_FALSE(succeeded(outcome));
        ASSERT_TRUE(std::get<Failure>(outcome).error);
        EXPECT_EQ(std::get<Failure>(outcome).error->errorCase(), QuilloryError::Case::nothingToUndo);
        // A wrongly accepted id would show here as scan.png.
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"Invoice.png"});
    }
    EXPECT_TRUE(adapter.engine().undoManager().canUndo()) << "the record is still there";
}

TEST(SmartRenameAdapter, UndoWithARecordIDMovesTheFileBackOnceInEitherLetterCase) {
    TestFolder folder;
    const auto original = folder.write("scan.png", "pixels");
    SmartRenameAdapter adapter = makeAdapter();
    const auto access = std::make_shared<UnrestrictedFileRenameAccess>();
    const RenameProposal proposal{original, "Invoice", "png", "Invoice", "en", false};
    const auto applied = awaitOutcome<ProcessedArtifact>(
        [&](auto done) { adapter.apply(proposal, RenameMode::inPlace, {}, access, {}, done); });
    ASSERT_TRUE(succeeded(applied));
    ProcessedArtifact renamed = std::get<ProcessedArtifact>(applied);
    // A reference into the artifact's metadata: lower-casing it changes what undoRename receives
    // below.
    std::string& id = renamed.metadata.at(ArtifactMetadataKey::renameUndoRecordID);
    // The unsigned char parameter matters, since std::tolower is undefined for negative values
    // other than EOF. Digits and hyphens pass through unchanged.
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::tolower(c); });

    const auto undone =
        awaitOutcome<std::filesystem::path>([&](auto done) { adapter.undoRename(renamed, access, done); });
    ASSERT_TRUE(succeeded(undone)) << std::get<Failure>(undone).description;
    EXPECT_EQ(std::get<std::filesystem::path>(undone), original);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"scan.png"});

    // The engine's own error passes through: the record is used up.
    const auto again =
        awaitOutcome<std::filesystem::path>([&](auto done) { adapter.undoRename(renamed, access, done); });
    ASSERT_FALSE(succeeded(again));
    EXPECT_EQ(std::get<Failure>(again).error->errorCase(), QuilloryError::Case::nothingToUndo);
}
