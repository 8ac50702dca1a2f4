// SPDX-License-Identifier: GPL-3.0-or-later
// All of the user's settings as one value, stored as one JSON record that loads tolerantly: missing keys take
// their defaults, some bad values fall back field by field, and older records are migrated once. Each
// setting's key, default and reading rule are one row of the table in QuilloryPreferences.cpp; a new setting
// is a member here and a row there.
#pragma once

#include "BeautifyConfig.h"
#include "CutoutOptions.h"
#include "Date.h"
#include "EnumText.h"
#include "ProcessedArtifact.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace quillory {

// The zones that are on by default are the preferences' to say, not this type's.
struct TriggerZones {
    bool notch = false;
    bool leftEdge = false;
    bool rightEdge = false;

    [[nodiscard]] bool isEmpty() const { return !notch && !leftEdge && !rightEdge; }
    bool operator==(const TriggerZones&) const = default;
};

enum class ShakeSensitivity { off, low, normal, high };

template <>
struct EnumTraits<ShakeSensitivity> {
    static constexpr std::array<std::pair<ShakeSensitivity, std::string_view>, 4> cases{{
        {ShakeSensitivity::off, "off"},
        {ShakeSensitivity::low, "low"},
        {ShakeSensitivity::normal, "normal"},
        {ShakeSensitivity::high, "high"},
    }};
};

enum class RenameLanguagePreference { automatic, english, chinese };

template <>
struct EnumTraits<RenameLanguagePreference> {
    static constexpr std::array<std::pair<RenameLanguagePreference, std::string_view>, 3> cases{{
        {RenameLanguagePreference::automatic, "automatic"},
        {RenameLanguagePreference::english, "english"},
        {RenameLanguagePreference::chinese, "chinese"},
    }};
};

// The language code handed to the smart rename engine; absent for automatic (the recognised text decides).
[[nodiscard]] std::optional<std::string> languageCode(RenameLanguagePreference preference);

struct QuilloryPreferences {
    static constexpr int currentSchemaVersion = 2;

    // Every setting at its default.
    QuilloryPreferences();

    int schemaVersion = currentSchemaVersion;
    TriggerZones triggerZones{};
    ShakeSensitivity shakeSensitivity{};
    bool soundEffectsEnabled{};
    // Kept so that a stored record loads and keeps it; nothing acts on it (Linux has no trackpad haptics).
    bool hapticsEnabled{};
    bool globalHotkeyEnabled{};
    RenameMode renameMode{};
    RenameLanguagePreference renameLanguage{};
    CutoutOptions cutoutOptions{};
    BeautifyConfig beautifyConfig{};
    bool hasCompletedOnboarding{};
    std::optional<Date> triggersPausedUntil;
    bool silenceDuringFullScreen{};

    [[nodiscard]] static CutoutOptions defaultCutoutOptions();
    [[nodiscard]] static BeautifyConfig defaultBeautifyConfig();

    // True exactly when the triggers are paused until a moment later than `date`.
    [[nodiscard]] bool triggersArePaused(Date date) const;

    bool operator==(const QuilloryPreferences&) const = default;
};

// The stored form. from_json decodes tolerantly as described at QuilloryPreferences and throws only for a
// record that is undecodable as a whole.
void to_json(nlohmann::json& json, const QuilloryPreferences& preferences);
void from_json(const nlohmann::json& json, QuilloryPreferences& preferences);

} // namespace quillory
