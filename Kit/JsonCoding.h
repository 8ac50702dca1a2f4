// SPDX-License-Identifier: GPL-3.0-or-later
// Strict JSON reading shared by the coded records: a required key of the right type, or an exception.
#pragma once

#include "EnumText.h"

#include <nlohmann/json.hpp>

#include <string>

namespace quillory::json {

[[noreturn]] void fail(const std::string& what);

[[nodiscard]] const nlohmann::json& required(const nlohmann::json& object, const char* key);
[[nodiscard]] bool requiredBool(const nlohmann::json& object, const char* key);
[[nodiscard]] double requiredDouble(const nlohmann::json& object, const char* key);
[[nodiscard]] std::string requiredString(const nlohmann::json& object, const char* key);

template <class E>
[[nodiscard]] E requiredEnum(const nlohmann::json& object, const char* key) {
    const std::string text = requiredString(object, key);
    if (auto value = fromRawValue<E>(text)) {
        return *value;
    }
    fail(std::string("unknown value for ") + key);
}

} // namespace quillory::json
