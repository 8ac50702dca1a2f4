// SPDX-License-Identifier: GPL-3.0-or-later
#include "NameLanguage.h"

#include "UnicodeText.h"

namespace quillory {

// Converts name languages to codes and back, judging a code by its first two letters, so "zh-Hant"
// and "ENG" both resolve, and a code from `rawValue` gives its own language again.
std::string_view rawValue(NameLanguage language) { return language == NameLanguage::zh ? "zh" : "en"; }

std::optional<NameLanguage> resolveNameLanguage(std::optional<std::string_view> code) {
    if (!code) {
        return std::nullopt;
    }
    const std::string lowered = UnicodeText::lowercased(UnicodeText::trimmingBlanks(*code));
    if (lowered.starts_with("zh")) {
        return NameLanguage::zh;
    }
    if (lowered.starts_with("en")) {
        return NameLanguage::en;
    }
    return std::nullopt;
}

} // namespace quillory
