// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputOrigins.h"

#include <map>
#include <mutex>

namespace quillory::InputOrigins {
namespace {

// Keeps a process-wide table from copy path to origin, with one mutex that remember, forget and of
// hold throughout. Keys are normalized as text on store, erase and lookup, so "/w/./a" and "/w/a"
// meet, but symbolic links are not resolved.
std::mutex mutex;
std::map<std::filesystem::path, Origin>& origins() {
    static std::map<std::filesystem::path, Origin> table;
    return table;
}

} // namespace

void remember(const std::filesystem::path& copy, Origin origin) {
    std::lock_guard lock(mutex);
    origins()[copy.lexically_normal()] = std::move(origin);
}

void forget(const std::filesystem::path& copy) {
    std::lock_guard lock(mutex);
    origins().erase(copy.lexically_normal());
}

std::optional<Origin> of(const std::filesystem::path& path) {
    std::lock_guard lock(mutex);
    if (origins().empty()) {
        return std::nullopt;
    }
    const auto found = origins().find(path.lexically_normal());
    // Hands out a copy, since a reference into the table could dangle once another thread forgets
    // the entry.
    return found != origins().end() ? std::optional<Origin>(found->second) : std::nullopt;
}

} // namespace quillory::InputOrigins
