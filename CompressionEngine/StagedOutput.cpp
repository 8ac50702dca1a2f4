// SPDX-License-Identifier: GPL-3.0-or-later
#include "StagedOutput.h"

#include "Uuid.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace quillory {

// Names staged files and puts a list of input paths into merge order. The sort uses an ICU
// collator for the default locale, falling back to plain comparison of file names when no collator
// can be made. Neither function touches the disk.
std::filesystem::path stagedFileURL(const std::filesystem::path& workFolder, const std::string& extension) {
    return workFolder / (Uuid::random().text() + "." + extension);
}

std::vector<std::filesystem::path> sortedByFileName(std::vector<std::filesystem::path> urls) {
    UErrorCode status = U_ZERO_ERROR;
    // The C/POSIX locale maps to a collation in code-point order; names then sort as in the root collation.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()) == "en_US_POSIX") {
        locale = icu::Locale::getRoot();
    }
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
        std::stable_sort(urls.begin(), urls.end(),
                         [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
        return urls;
    }
    // Secondary strength ignores letter case; numeric collation compares digit runs by value.
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    // Each name is converted to UTF-16 once, not at every comparison, and paired with its index so
    // that the sort moves small keys and the path can be found again.
    std::vector<std::pair<icu::UnicodeString, std::size_t>> keys;
    keys.reserve(urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i) {
        keys.emplace_back(icu::UnicodeString::fromUTF8(urls[i].filename().string()), i);
    }
    // Only the last path component is compared, so "b/page2" comes before "a/page10". Names that
    // collate as equal, such as "A.pdf" and "a.pdf", keep their given order because the sort is
    // stable.
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        UErrorCode compareStatus = U_ZERO_ERROR;
        return collator->compare(a.first, b.first, compareStatus) == UCOL_LESS;
    });
    std::vector<std::filesystem::path> sorted;
    sorted.reserve(urls.size());
    for (const auto& key : keys) {
        // Each index occurs once among the keys, so no path is moved from twice.
        sorted.push_back(std::move(urls[key.second]));
    }
    return sorted;
}

} // namespace quillory
