// SPDX-License-Identifier: GPL-3.0-or-later
// A compiled ICU regular expression for recognised text. Patterns are written in ICU syntax and compiled once
// per process; each match runs under a step limit, because the text comes from outside (a screenshot can hold
// a megabyte of one token) and a backtracking pattern must not hang a proposal. A match that runs out of time
// counts as no match, and the caller can see that it happened. Ranges are UTF-16 offsets.
#pragma once

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

class TextPattern {
public:
    struct Range {
        int32_t start = 0;
        int32_t end = 0;
    };

    // Every match of a scan, or none when the scan ran out of time (`timedOut`).
    struct Scan {
        std::vector<Range> matches;
        bool timedOut = false;
    };

    // The first match with its capture groups; a group that did not take part is absent.
    struct Match {
        std::string text;
        std::vector<std::optional<std::string>> groups; // index 0 is group 1
    };

    // ICU steps per match (about 10,000 steps a tick); a capped recognised line never comes near it.
    static constexpr int32_t kMatchTimeLimit = 200;

    // What every match of a pattern is known to contain, so that a text without it is skipped without running
    // the matcher (most recognised lines have no digit, no "@", no "."). Purely a shortcut: declaring it
    // never changes what matches.
    struct Prefilter {
        bool needsDigit = false;              // a decimal digit of any script (what \d matches)
        std::vector<std::u16string> needsAnyOf; // at least one of these literal code-unit sequences
    };

    // Compiles `pattern`; a constant pattern that fails to compile is a programming error and aborts.
    [[nodiscard]] static TextPattern compile(std::string_view pattern, bool caseInsensitive = false);
    [[nodiscard]] static TextPattern compile(std::string_view pattern, bool caseInsensitive, Prefilter prefilter);

    [[nodiscard]] Scan scan(const icu::UnicodeString& text) const;
    [[nodiscard]] std::size_t numberOfMatches(std::string_view text) const;
    [[nodiscard]] bool matches(std::string_view text) const { return numberOfMatches(text) > 0; }
    [[nodiscard]] std::optional<Match> firstMatch(std::string_view text) const;
    // Replaces every match by `replacement` (taken literally).
    [[nodiscard]] std::string replacingMatches(std::string_view text, std::string_view replacement) const;
    [[nodiscard]] icu::UnicodeString replacingMatchesUTF16(const icu::UnicodeString& text,
                                                           const icu::UnicodeString& replacement) const;

private:
    TextPattern(std::shared_ptr<const icu::RegexPattern> pattern, uint64_t id,
                std::shared_ptr<const Prefilter> prefilter)
        : pattern_(std::move(pattern)), id_(id), prefilter_(std::move(prefilter)) {}

    [[nodiscard]] bool cannotMatch(const icu::UnicodeString& text) const;

    std::shared_ptr<const icu::RegexPattern> pattern_;
    uint64_t id_ = 0;
    std::shared_ptr<const Prefilter> prefilter_;

    friend class MatcherLease;
};

} // namespace quillory
