// SPDX-License-Identifier: GPL-3.0-or-later
// The result of one action on one input file, and of a chain of actions when a card's outputs are dropped
// onto the next action.
#pragma once

#include "Date.h"
#include "DropActionKind.h"
#include "EnumText.h"
#include "FileSignature.h"
#include "Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillory {

struct SizeDeltaMetrics {
    std::int64_t originalBytes = 0;
    std::int64_t outputBytes = 0;

    // Bytes saved; 0 when the output is not smaller.
    [[nodiscard]] std::int64_t savedBytes() const;
    // Saved share in whole percent (halves away from zero), 0 when nothing was saved or the original is empty.
    [[nodiscard]] std::int64_t savedPercentage() const;
    // "1.2 MB → 640 KB (-47%)"; an output that grew says by how much: "12 KB → 201 KB (+189 KB)".
    [[nodiscard]] std::string badgeText() const;
    // The two sizes with what happened instead of the saving: "1.1 MB → 1.1 MB (metadata removed)".
    [[nodiscard]] std::string badgeText(const std::string& outcome) const;

    bool operator==(const SizeDeltaMetrics&) const = default;
};

// A byte count in decimal kilobytes, megabytes or gigabytes, as file sizes are shown everywhere in the app.
[[nodiscard]] std::string formatByteCount(std::int64_t bytes);

// The shared metadata keys of artifacts.
namespace ArtifactMetadataKey {
inline constexpr const char* instanceCount = "instances";
inline constexpr const char* alreadyOptimal = "alreadyOptimal";
inline constexpr const char* preset = "preset";
inline constexpr const char* mergedFileCount = "mergedFiles";
inline constexpr const char* usedLanguageModel = "usedLanguageModel";
inline constexpr const char* truncatedSeconds = "truncatedSeconds";
inline constexpr const char* aspect = "aspect";
// The undo record's UUID text; present only after a rename in place that changed the name.
inline constexpr const char* renameUndoRecordID = "renameUndoRecordID";
} // namespace ArtifactMetadataKey

using ArtifactMetadata = std::map<std::string, std::string>;

struct ProcessedArtifact {
    Uuid id;
    std::filesystem::path sourceURL;
    std::filesystem::path outputURL;
    std::vector<DropActionKind> actionHistory;
    std::optional<SizeDeltaMetrics> sizeMetrics;
    std::optional<std::string> extractedText;
    ArtifactMetadata metadata;
    Date createdAt;

    // The factory every engine uses: measures both files and requires the output to exist.
    // Throws QuilloryError::outputWriteFailed with the output's file name.
    [[nodiscard]] static ProcessedArtifact make(const std::filesystem::path& sourceURL,
                                                const std::filesystem::path& outputURL, DropActionKind action,
                                                std::optional<std::string> extractedText = std::nullopt,
                                                ArtifactMetadata metadata = {});

    // This artifact, made from `previous`'s output, merged into one describing the whole chain.
    [[nodiscard]] ProcessedArtifact chained(const ProcessedArtifact& previous) const;

    [[nodiscard]] bool isAlreadyOptimal() const;

    bool operator==(const ProcessedArtifact&) const = default;
};

enum class RenameMode { safeCopy, inPlace };

template <>
struct EnumTraits<RenameMode> {
    static constexpr std::array<std::pair<RenameMode, std::string_view>, 2> cases{{
        {RenameMode::safeCopy, "safeCopy"},
        {RenameMode::inPlace, "inPlace"},
    }};
};

struct RenameProposal {
    std::filesystem::path originalURL;
    std::string proposedStem;
    std::string fileExtension; // without the dot; may be empty
    std::string extractedText;
    std::string nameLanguage;
    bool usedLanguageModel = false;
    // The file whose text was read, taken before reading: a file put under the same name in the meantime
    // is not the one this name was made for. Absent when it could not be taken.
    std::optional<FileSignature> sourceSignature = std::nullopt;

    // The stem, plus "." and the extension when there is one.
    [[nodiscard]] std::string proposedFilename() const;

    bool operator==(const RenameProposal&) const = default;
};

void to_json(nlohmann::json& json, const SizeDeltaMetrics& value);
void from_json(const nlohmann::json& json, SizeDeltaMetrics& value);
void to_json(nlohmann::json& json, const ProcessedArtifact& value);
void from_json(const nlohmann::json& json, ProcessedArtifact& value);
void to_json(nlohmann::json& json, const RenameProposal& value);
void from_json(const nlohmann::json& json, RenameProposal& value);

} // namespace quillory
