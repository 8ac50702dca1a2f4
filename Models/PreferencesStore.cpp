// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreferencesStore.h"

#include <nlohmann/json.hpp>

namespace quillory {

// Keeps the preferences as one JSON text under a single key; a missing or unreadable value loads
// as default preferences, not as an error.
PreferencesStore::PreferencesStore(std::shared_ptr<KeyValueStore> defaults, std::string key)
    : defaults_(std::move(defaults)), key_(std::move(key)) {}

QuilloryPreferences PreferencesStore::load() const {
    const std::optional<std::string> bytes = defaults_->data(key_);
    if (!bytes) {
        return {};
    }
    try {
        return nlohmann::json::parse(*bytes).get<QuilloryPreferences>();
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

void PreferencesStore::save(const QuilloryPreferences& preferences) const {
    std::string bytes;
    try {
        bytes = nlohmann::json(preferences).dump();
    } catch (const nlohmann::json::exception&) {
        // dump() throws on strings that aren't valid UTF-8; leaving here keeps the value stored
        // earlier.
        return;
    }
    (void)defaults_->setData(key_, bytes);
}

} // namespace quillory
