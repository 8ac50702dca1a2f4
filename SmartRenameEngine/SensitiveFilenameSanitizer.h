// SPDX-License-Identifier: GPL-3.0-or-later
// Removes what must never become part of a file name: keys and tokens from a developer's screen, e-mail
// addresses, identity, card and phone numbers, one-time codes and long numbers. 21 rules run in a fixed order
// (credential rules first, then personal data and numbers), followed by 12 rules for shapes those miss on
// real screens (the values of secret labels in English and Chinese, e-mail addresses in any script,
// international and grouped phone numbers, bank account and grouped card numbers, identity documents,
// configuration secrets, keys whose underscores were read as blanks); each match becomes a space, then the blanks are tidied. Because a name is made from
// what survives, the sanitizer fails closed: a text that a rule cannot finish scanning within its time limit
// is dropped as a whole rather than passed on unscrubbed.
#pragma once

#include "TextPattern.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillory {

struct SensitiveFilenameSanitizer {
    SensitiveFilenameSanitizer() = delete;

    struct Rule {
        std::string_view name; // what the rule matches, for diagnostics and tests
        TextPattern regex;
        bool (*validate)(std::string_view match) = nullptr; // a match counts only when this says yes
    };

    // The 33 rules in the order sanitize() applies them.
    [[nodiscard]] static const std::vector<Rule>& rules();
    // The two rules whose matches contain underscores (code-hosting and payment-service tokens); callers
    // apply them to a name while its underscores are still in place.
    [[nodiscard]] static const std::vector<const Rule*>& tokenRules();

    [[nodiscard]] static std::string sanitize(std::string_view text);
    // What sanitize() does before it tidies the blanks: every match a space, all other blanks as they were,
    // so that a text with nothing sensitive comes back unchanged ("" when a rule ran out of time).
    [[nodiscard]] static std::string scrubKeepingBlanks(std::string_view text);
    [[nodiscard]] static bool containsSensitiveContent(std::string_view text);
    // The text with this rule's counting matches replaced by a space ("" when the scan timed out).
    [[nodiscard]] static std::string apply(const Rule& rule, std::string_view text);
    [[nodiscard]] static std::string normalizeWhitespace(std::string_view text);
    [[nodiscard]] static bool hasLetterAndNumber(std::string_view text);
};

} // namespace quillory
