// SPDX-License-Identifier: GPL-3.0-or-later
#include "StagingGarbageCollector.h"

#include "StagingWorkspace.h"

#include <algorithm>

namespace quillory {

// Works on the text alone: links aren't resolved and the path needn't exist. "/a/b/../c/" becomes
// "/a/c", while "/" keeps its only slash. Without the trimming, the same folder could appear under
// two different keys, and filename() would be empty.
std::filesystem::path standardizedPath(const std::filesystem::path& url) {
    std::filesystem::path normal = url.lexically_normal();
    std::string text = normal.string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

bool StagingGarbageCollector::isAgeOnly(const std::filesystem::path& url) {
    const std::string name = standardizedPath(url).filename().string();
    return name == StagingWorkspace::kInboxFolderName || name == StagingWorkspace::kDemoFolderName;
}

// Works in two passes: sessions past the age limit go first, then the least recently used of the
// rest until both the size and count limits hold.
std::vector<std::filesystem::path>
StagingGarbageCollector::sessionsToDelete(const std::vector<StagingSessionEntry>& entries, Date now,
                                          const std::set<std::filesystem::path>& protectedURLs) const {
    std::set<std::filesystem::path> guarded;
    for (const auto& url : protectedURLs) {
        guarded.insert(standardizedPath(url));
    }
    auto isKept = [&](const StagingSessionEntry& entry) {
        return entry.pinned || guarded.count(standardizedPath(entry.url)) != 0;
    };

    std::vector<std::filesystem::path> victims;
    std::vector<const StagingSessionEntry*> survivors;
    survivors.reserve(entries.size());
    for (const auto& entry : entries) {
        if (!isKept(entry)) {
            // An age exactly equal to maxAge stays, as does a time in the future, whose age is
            // negative.
            const double age = std::chrono::duration<double>(now - entry.lastUsed).count();
            if (age > maxAge) {
                victims.push_back(entry.url);
                continue;
            }
        }
        survivors.push_back(&entry);
    }

    // Kept and age-only sessions count towards both totals although the next pass can't choose
    // them.
    std::int64_t totalBytes = 0;
    for (const auto* entry : survivors) {
        totalBytes += entry->bytes;
    }
    std::int64_t count = static_cast<std::int64_t>(survivors.size());

    std::stable_sort(survivors.begin(), survivors.end(),
                     [](const auto* a, const auto* b) { return a->lastUsed < b->lastUsed; });
    for (const auto* entry : survivors) {
        if (isKept(*entry) || isAgeOnly(entry->url)) {
            continue;
        }
        // With maxCount 3, four survivors and the oldest pinned, the second oldest goes, and the
        // loop stops at the third if the bytes fit too.
        if (totalBytes <= maxBytes && count <= maxCount) {
            break;
        }
        victims.push_back(entry->url);
        totalBytes -= entry->bytes;
        --count;
    }
    return victims;
}

} // namespace quillory
