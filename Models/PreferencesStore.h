// SPDX-License-Identifier: GPL-3.0-or-later
// Loads and saves the preferences record under one key. Loading never fails and saving never reports.
#pragma once

#include "KeyValueStore.h"
#include "QuilloryPreferences.h"

#include <memory>
#include <string>

namespace quillory {

class PreferencesStore {
public:
    static constexpr const char* kDefaultKey = "preferences.v1";

    PreferencesStore(std::shared_ptr<KeyValueStore> defaults, std::string key);

    // The stored record, or the default record when nothing (or nothing decodable) is stored.
    [[nodiscard]] QuilloryPreferences load() const;
    // Replaces the stored record; a failure leaves the previous one in place.
    void save(const QuilloryPreferences& preferences) const;

    [[nodiscard]] const std::string& key() const { return key_; }

private:
    std::shared_ptr<KeyValueStore> defaults_;
    std::string key_;
};

} // namespace quillory
