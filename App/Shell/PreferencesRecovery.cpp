// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreferencesRecovery.h"

#include "QuilloryPreferences.h"

#include <nlohmann/json.hpp>

#include <ctime>

namespace quillory::shell {

// Decides whether a stored record is damaged by decoding it into the type the application uses,
// and copies the raw bytes to a time-stamped key only when that throws. The original is left in
// place. No key comes back when the store refuses the copy.
std::optional<std::string> keepUnreadablePreferences(KeyValueStore& store, const std::string& key, Date now) {
    const std::optional<std::string> bytes = store.data(key);
    if (!bytes) {
        return std::nullopt;
    }
    try {
        // The same reading the preferences store does: a record with odd fields still reads.
        (void)nlohmann::json::parse(*bytes).get<QuilloryPreferences>();
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
    }
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    // The stamp counts whole seconds, so two copies of one key made within the same second share a
    // name.
    const std::string copyKey = key + ".unreadable-" + stamp;
    if (!store.setData(copyKey, *bytes)) {
        return std::nullopt;
    }
    return copyKey;
}

} // namespace quillory::shell
