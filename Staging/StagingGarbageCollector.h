// SPDX-License-Identifier: GPL-3.0-or-later
// Decides which staging session folders to delete: first those unused for longer than the maximum age, then the
// least recently used until total size and count are within their limits. A pure function over scanned
// entries; it touches no files.
#pragma once

#include "Date.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace quillory {

struct StagingSessionEntry {
    std::filesystem::path url; // standardized
    Date lastUsed;             // the folder's modification time; the distant past when unknown
    std::int64_t bytes = 0;    // allocated bytes below the folder
    bool pinned = false;       // holds a ".pinned" marker

    bool operator==(const StagingSessionEntry&) const = default;
};

struct StagingGarbageCollector {
    double maxAge = 86'400;               // seconds
    std::int64_t maxBytes = 524'288'000;  // 500 MiB
    int maxCount = 50;

    // The limits the application uses.
    [[nodiscard]] static StagingGarbageCollector standard() { return {}; }

    // Folders that hold what the user dropped on the island ("Inbox") or the onboarding sample ("Demo"): the
    // shelf and running cards point into them, so they go only when they have aged out, never for size.
    [[nodiscard]] static bool isAgeOnly(const std::filesystem::path& url);

    // The URLs to delete: aged-out entries in scan order, then entries removed for size or count, oldest
    // first. Pinned entries and those in `protectedURLs` (standardized) are never chosen, but count toward
    // both limits.
    [[nodiscard]] std::vector<std::filesystem::path>
    sessionsToDelete(const std::vector<StagingSessionEntry>& entries, Date now,
                     const std::set<std::filesystem::path>& protectedURLs) const;

    bool operator==(const StagingGarbageCollector&) const = default;
};

// The form in which staging URLs are compared: "." and ".." resolved, no trailing separator.
[[nodiscard]] std::filesystem::path standardizedPath(const std::filesystem::path& url);

} // namespace quillory
