// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuilloryPreferences.h"

#include "BackgroundPresets.h"
#include "JsonCoding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

namespace quillory {
namespace {

using Preferences = QuilloryPreferences;

// What a stored value that is there but unusable (the wrong JSON type, an unknown text, a record missing one
// of its members) does to the record. Missing keys and null always take the default.
enum class BadValue {
    failsRecord,  // the whole record is unreadable, so the store gives the default record
    takesDefault, // only this setting takes its default, and reading goes on
};

// One stored setting. `withinRanges`, when set, brings the numbers of a value that was read into their valid
// ranges (the default is handed in for a number that is no number at all).
template <class Value> struct Setting {
    const char* key;
    Value Preferences::*member;
    std::type_identity_t<Value> defaultValue;
    BadValue badValue;
    std::type_identity_t<Value (*)(Value read, const Value& defaultValue)> withinRanges = nullptr;
};

// The valid range of each number the user's settings hold. The settings offer no control for them, so the
// record is their only source, and it can hold anything; a value beyond its range is brought to the nearest
// end when read (a padding of 1e308 would otherwise triple every beautified picture), one that is no
// number at all takes the default.
struct NumberRange {
    double lowest;
    double highest;
};
constexpr NumberRange kCutoutPadding{0, 0.5};   // of the subject's own size, on each side
constexpr NumberRange kBeautifyPadding{0, 0.5}; // of the picture's longer edge, on each side
constexpr NumberRange kShadowIntensity{0, 1};   // 1 is the strongest shadow the renderer draws

double withinRange(double value, NumberRange range, double fallback) {
    return std::isfinite(value) ? std::clamp(value, range.lowest, range.highest) : fallback;
}

CutoutOptions withinRanges(CutoutOptions options, const CutoutOptions& defaults) {
    options.paddingRatio = withinRange(options.paddingRatio, kCutoutPadding, defaults.paddingRatio);
    return options;
}

BeautifyConfig withinRanges(BeautifyConfig config, const BeautifyConfig& defaults) {
    config.paddingRatio = withinRange(config.paddingRatio, kBeautifyPadding, defaults.paddingRatio);
    config.shadowIntensity = withinRange(config.shadowIntensity, kShadowIntensity, defaults.shadowIntensity);
    return config;
}

// Every stored setting, in the order the record is read. The record's own version is not a setting: it is
// read first and decides the migration (see from_json).
const auto& settings() {
    static const auto table = std::tuple{
        Setting{"triggerZones",
                &Preferences::triggerZones,
                {.notch = true, .leftEdge = false, .rightEdge = false},
                BadValue::failsRecord},
        Setting{"shakeSensitivity", &Preferences::shakeSensitivity, ShakeSensitivity::normal,
                BadValue::takesDefault},
        Setting{"soundEffectsEnabled", &Preferences::soundEffectsEnabled, true, BadValue::failsRecord},
        Setting{"hapticsEnabled", &Preferences::hapticsEnabled, true, BadValue::failsRecord},
        Setting{"globalHotkeyEnabled", &Preferences::globalHotkeyEnabled, true, BadValue::failsRecord},
        Setting{"renameMode", &Preferences::renameMode, RenameMode::safeCopy, BadValue::takesDefault},
        Setting{"renameLanguage", &Preferences::renameLanguage, RenameLanguagePreference::automatic,
                BadValue::takesDefault},
        Setting{"cutoutOptions",
                &Preferences::cutoutOptions,
                {.trimTransparentEdges = true, .paddingRatio = 0.04, .solidWhiteBackground = false},
                BadValue::takesDefault,
                withinRanges},
        Setting{"beautifyConfig",
                &Preferences::beautifyConfig,
                {.presetID = std::string(BackgroundPresets::defaultID),
                 .aspectRatio = BeautifyAspectRatio::automatic,
                 .cornerRadiusLevel = CornerRadiusLevel::medium,
                 .paddingRatio = 0.12,
                 .shadowIntensity = 0.65},
                BadValue::takesDefault,
                withinRanges},
        Setting{"hasCompletedOnboarding", &Preferences::hasCompletedOnboarding, false, BadValue::failsRecord},
        Setting{"triggersPausedUntil", &Preferences::triggersPausedUntil, std::nullopt,
                BadValue::failsRecord},
        Setting{"silenceDuringFullScreen", &Preferences::silenceDuringFullScreen, true,
                BadValue::failsRecord},
    };
    return table;
}

template <class Visit> void forEachSetting(Visit&& visit) {
    std::apply([&](const auto&... setting) { (visit(setting), ...); }, settings());
}

constexpr const char* kSchemaVersionKey = "schemaVersion";

// The members of "triggerZones"; a missing or null one keeps the setting's default.
constexpr std::array<std::pair<const char*, bool TriggerZones::*>, 3> kZoneMembers{{
    {"notch", &TriggerZones::notch},
    {"leftEdge", &TriggerZones::leftEdge},
    {"rightEdge", &TriggerZones::rightEdge},
}};

template <class E>
concept StoredAsRawText = requires {
    EnumTraits<E>::cases;
};

// Missing and null are the same: absent.
const nlohmann::json* present(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return (it == object.end() || it->is_null()) ? nullptr : &*it;
}

// The stored form of each kind of value; absent means the key is left out.
std::optional<nlohmann::json> stored(bool value) {
    return nlohmann::json(value);
}

template <StoredAsRawText E> std::optional<nlohmann::json> stored(E value) {
    return nlohmann::json(std::string(rawValue(value)));
}

std::optional<nlohmann::json> stored(const TriggerZones& zones) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, member] : kZoneMembers) {
        object[key] = zones.*member;
    }
    return object;
}

std::optional<nlohmann::json> stored(const CutoutOptions& options) {
    return nlohmann::json(options);
}
std::optional<nlohmann::json> stored(const BeautifyConfig& config) {
    return nlohmann::json(config);
}

std::optional<nlohmann::json> stored(const std::optional<Date>& date) {
    if (!date) {
        return std::nullopt;
    }
    return nlohmann::json(secondsSinceReferenceDate(*date));
}

// Reads the present value of `key` into `value`, which holds the setting's default; throws for a value of the
// wrong type or one that can't be decoded.
void read(const nlohmann::json& from, const char* key, bool& value) {
    if (!from.is_boolean()) {
        json::fail(std::string("expected a Boolean for ") + key);
    }
    value = from.get<bool>();
}

template <StoredAsRawText E> void read(const nlohmann::json& from, const char* key, E& value) {
    if (!from.is_string()) {
        json::fail(std::string("expected a text for ") + key);
    }
    const std::optional<E> known = fromRawValue<E>(from.get<std::string>());
    if (!known) {
        json::fail(std::string("unknown value for ") + key);
    }
    value = *known;
}

void read(const nlohmann::json& from, const char* key, TriggerZones& zones) {
    if (!from.is_object()) {
        json::fail(std::string(key) + " is not an object");
    }
    for (const auto& [memberKey, member] : kZoneMembers) {
        if (const nlohmann::json* value = present(from, memberKey)) {
            read(*value, memberKey, zones.*member);
        }
    }
}

void read(const nlohmann::json& from, const char*, CutoutOptions& options) {
    from.get_to(options);
}
void read(const nlohmann::json& from, const char*, BeautifyConfig& config) {
    from.get_to(config);
}

void read(const nlohmann::json& from, const char* key, std::optional<Date>& date) {
    if (!from.is_number()) {
        json::fail(std::string(key) + " is not a number");
    }
    date = dateFromReferenceSeconds(from.get<double>());
    if (!date) {
        json::fail(std::string(key) + " is out of range");
    }
}

template <class Value> Value readSetting(const nlohmann::json& record, const Setting<Value>& setting) {
    const nlohmann::json* from = present(record, setting.key);
    if (from == nullptr) {
        return setting.defaultValue;
    }
    Value value = setting.defaultValue;
    try {
        read(*from, setting.key, value);
    } catch (const nlohmann::json::exception&) {
        if (setting.badValue == BadValue::failsRecord) {
            throw;
        }
        return setting.defaultValue;
    }
    return setting.withinRanges != nullptr ? setting.withinRanges(std::move(value), setting.defaultValue)
                                           : value;
}

std::optional<int> schemaVersion(const nlohmann::json& object) {
    const nlohmann::json* value = present(object, kSchemaVersionKey);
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

QuilloryPreferences::QuilloryPreferences() {
    forEachSetting([this](const auto& setting) { this->*setting.member = setting.defaultValue; });
}

CutoutOptions QuilloryPreferences::defaultCutoutOptions() {
    return std::get<Setting<CutoutOptions>>(settings()).defaultValue;
}

BeautifyConfig QuilloryPreferences::defaultBeautifyConfig() {
    return std::get<Setting<BeautifyConfig>>(settings()).defaultValue;
}

bool QuilloryPreferences::triggersArePaused(Date date) const {
    return triggersPausedUntil && *triggersPausedUntil > date;
}

void to_json(nlohmann::json& out, const QuilloryPreferences& preferences) {
    out = nlohmann::json{{kSchemaVersionKey, preferences.schemaVersion}};
    forEachSetting([&](const auto& setting) {
        if (std::optional<nlohmann::json> value = stored(preferences.*setting.member)) {
            out[setting.key] = std::move(*value);
        }
    });
}

void from_json(const nlohmann::json& in, QuilloryPreferences& out) {
    if (!in.is_object()) {
        json::fail("preferences are not an object");
    }
    const std::optional<int> storedVersion = schemaVersion(in);
    QuilloryPreferences preferences;
    forEachSetting([&](const auto& setting) { preferences.*setting.member = readSetting(in, setting); });
    // Edge zones were on by default before version 2; they start off once for every older record.
    if (!storedVersion || *storedVersion < 2) {
        preferences.triggerZones.leftEdge = false;
        preferences.triggerZones.rightEdge = false;
    }
    preferences.schemaVersion = QuilloryPreferences::currentSchemaVersion;
    out = preferences;
}

} // namespace quillory
