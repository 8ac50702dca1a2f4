// SPDX-License-Identifier: GPL-3.0-or-later
#include "JsonCoding.h"

namespace quillory::json {

// Reads typed members from JSON objects. The typed readers go through required(), which settles
// presence, then check the type before converting; each failure leaves through fail() as an
// nlohmann exception.
void fail(const std::string& what) { throw nlohmann::json::other_error::create(599, what, nullptr); }

const nlohmann::json& required(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) {
        fail("expected an object");
    }
    const auto it = object.find(key);
    // An explicit null counts as missing.
    if (it == object.end() || it->is_null()) {
        fail(std::string("missing key ") + key);
    }
    // The reference points into `object`, so it must not outlive it.
    return *it;
}

bool requiredBool(const nlohmann::json& object, const char* key) {
    const auto& value = required(object, key);
    if (!value.is_boolean()) {
        fail(std::string("expected a Boolean for ") + key);
    }
    return value.get<bool>();
}

double requiredDouble(const nlohmann::json& object, const char* key) {
    const auto& value = required(object, key);
    // Integers pass as well: 3 reads as 3.0, while the text "3" is refused.
    if (!value.is_number()) {
        fail(std::string("expected a number for ") + key);
    }
    return value.get<double>();
}

std::string requiredString(const nlohmann::json& object, const char* key) {
    const auto& value = required(object, key);
    if (!value.is_string()) {
        fail(std::string("expected a text for ") + key);
    }
    return value.get<std::string>();
}

} // namespace quillory::json
