// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuilloryPreferences.h"

#include "JsonCoding.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillory {

std::optional<std::string> languageCode(RenameLanguagePreference preference) {
    switch (preference) {
    case RenameLanguagePreference::english:
        return "en";
    case RenameLanguagePreference::chinese:
        return "zh";
    case RenameLanguagePreference::automatic:
        break;
    }
    return std::nullopt;
}

bool QuilloryPreferences::triggersArePaused(Date date) const {
    return triggersPausedUntil && *triggersPausedUntil > date;
}

void to_json(nlohmann::json& out, const QuilloryPreferences& p) {
    out = nlohmann::json{
        {"schemaVersion", p.schemaVersion},
        {"triggerZones", {{"notch", p.triggerZones.notch}, {"leftEdge", p.triggerZones.leftEdge},
                          {"rightEdge", p.triggerZones.rightEdge}}},
        {"shakeSensitivity", std::string(rawValue(p.shakeSensitivity))},
        {"soundEffectsEnabled", p.soundEffectsEnabled},
        {"hapticsEnabled", p.hapticsEnabled},
        {"globalHotkeyEnabled", p.globalHotkeyEnabled},
        {"renameMode", std::string(rawValue(p.renameMode))},
        {"renameLanguage", std::string(rawValue(p.renameLanguage))},
        {"cutoutOptions", p.cutoutOptions},
        {"beautifyConfig", p.beautifyConfig},
        {"hasCompletedOnboarding", p.hasCompletedOnboarding},
        {"silenceDuringFullScreen", p.silenceDuringFullScreen},
    };
    if (p.triggersPausedUntil) {
        out["triggersPausedUntil"] = secondsSinceReferenceDate(*p.triggersPausedUntil);
    }
}

namespace {

// Missing and null are the same: absent.
const nlohmann::json* present(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return (it == object.end() || it->is_null()) ? nullptr : &*it;
}

// A key whose bad value makes the whole record undecodable.
bool strictBool(const nlohmann::json& object, const char* key, bool fallback) {
    const nlohmann::json* value = present(object, key);
    if (value == nullptr) {
        return fallback;
    }
    if (!value->is_boolean()) {
        json::fail(std::string("expected a Boolean for ") + key);
    }
    return value->get<bool>();
}

// A key whose bad value only resets that field.
template <class E>
E lenientEnum(const nlohmann::json& object, const char* key, E fallback) {
    const nlohmann::json* value = present(object, key);
    if (value == nullptr || !value->is_string()) {
        return fallback;
    }
    return fromRawValue<E>(value->get<std::string>()).value_or(fallback);
}

template <class Record>
Record lenientRecord(const nlohmann::json& object, const char* key, Record fallback) {
    const nlohmann::json* value = present(object, key);
    if (value == nullptr) {
        return fallback;
    }
    try {
        return value->get<Record>();
    } catch (const nlohmann::json::exception&) {
        return fallback;
    }
}

// The valid range of each number the user's settings hold. The settings offer no control for them, so the
// record is their only source, and it can hold anything; a value beyond its range is brought to the nearest
// end when read (a padding of 1e308 would otherwise triple every beautified picture), one that is no
// number at all takes the default.
struct NumberRange {
    double lowest;
    double highest;
};
constexpr NumberRange kCutoutPadding{0, 0.5}; // of the subject's own size, on each side
constexpr NumberRange kBeautifyPadding{0, 0.5}; // of the picture's longer edge, on each side
constexpr NumberRange kShadowIntensity{0, 1}; // 1 is the strongest shadow the renderer draws

double withinRange(double value, NumberRange range, double fallback) {
    return std::isfinite(value) ? std::clamp(value, range.lowest, range.highest) : fallback;
}

CutoutOptions withinRanges(CutoutOptions options) {
    options.paddingRatio = withinRange(options.paddingRatio, kCutoutPadding,
                                       QuilloryPreferences::defaultCutoutOptions().paddingRatio);
    return options;
}

BeautifyConfig withinRanges(BeautifyConfig config) {
    const BeautifyConfig defaults = QuilloryPreferences::defaultBeautifyConfig();
    config.paddingRatio = withinRange(config.paddingRatio, kBeautifyPadding, defaults.paddingRatio);
    config.shadowIntensity = withinRange(config.shadowIntensity, kShadowIntensity, defaults.shadowIntensity);
    return config;
}

std::optional<int> schemaVersion(const nlohmann::json& object) {
    const nlohmann::json* value = present(object, "schemaVersion");
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_number()) {
        json::fail("schemaVersion is not a number");
    }
    const double number = value->get<double>();
    if (!std::isfinite(number) || number != std::floor(number) || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max()) {
        json::fail("schemaVersion is not a whole number");
    }
    return static_cast<int>(number);
}

} // namespace

void from_json(const nlohmann::json& in, QuilloryPreferences& out) {
    if (!in.is_object()) {
        json::fail("preferences are not an object");
    }
    QuilloryPreferences p;
    const std::optional<int> storedVersion = schemaVersion(in);

    if (const nlohmann::json* zones = present(in, "triggerZones")) {
        if (!zones->is_object()) {
            json::fail("triggerZones is not an object");
        }
        p.triggerZones = TriggerZones{strictBool(*zones, "notch", true), strictBool(*zones, "leftEdge", false),
                                      strictBool(*zones, "rightEdge", false)};
    }
    // Edge zones were on by default before version 2; they start off once for every older record.
    if (!storedVersion || *storedVersion < 2) {
        p.triggerZones.leftEdge = false;
        p.triggerZones.rightEdge = false;
    }

    p.shakeSensitivity = lenientEnum(in, "shakeSensitivity", ShakeSensitivity::normal);
    p.soundEffectsEnabled = strictBool(in, "soundEffectsEnabled", true);
    p.hapticsEnabled = strictBool(in, "hapticsEnabled", true);
    p.globalHotkeyEnabled = strictBool(in, "globalHotkeyEnabled", true);
    p.renameMode = lenientEnum(in, "renameMode", RenameMode::safeCopy);
    p.renameLanguage = lenientEnum(in, "renameLanguage", RenameLanguagePreference::automatic);
    p.cutoutOptions =
        withinRanges(lenientRecord(in, "cutoutOptions", QuilloryPreferences::defaultCutoutOptions()));
    p.beautifyConfig =
        withinRanges(lenientRecord(in, "beautifyConfig", QuilloryPreferences::defaultBeautifyConfig()));
    p.hasCompletedOnboarding = strictBool(in, "hasCompletedOnboarding", false);
    if (const nlohmann::json* paused = present(in, "triggersPausedUntil")) {
        if (!paused->is_number()) {
            json::fail("triggersPausedUntil is not a number");
        }
        const auto date = dateFromReferenceSeconds(paused->get<double>());
        if (!date) {
            json::fail("triggersPausedUntil is out of range");
        }
        p.triggersPausedUntil = *date;
    }
    p.silenceDuringFullScreen = strictBool(in, "silenceDuringFullScreen", true);
    p.schemaVersion = QuilloryPreferences::currentSchemaVersion;
    out = p;
}

} // namespace quillory
