// SPDX-License-Identifier: GPL-3.0-or-later
// Chooses the last segment of a built name: a few words that say what the page is about. Code and error pages
// first try a dedicated rule (a source file or declared name; an error type with one telling word); otherwise
// every candidate line is scored by prominence, seller or issuer role, brand, length, confidence, script,
// sentence shape and whether it heads a passage of prose; the best one is cleaned of numbers, dates, amounts,
// keywords, chapter numbers, stop words and (beside Chinese words) one- and two-letter Latin fragments and
// shortened, a brand named on the page is put in front, and a document's own number (an invoice's or an
// order's) goes after it.
#pragma once

#include "NameLanguage.h"
#include "OCRTextLine.h"
#include "RenameCategory.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

struct TopicSelector {
    TopicSelector() = delete;

    // Score factors of a title candidate.
    static constexpr double kSellerFactor = 1.5;
    static constexpr double kIssuerFactor = 1.5; // a company named by its legal form, not read as the seller
    static constexpr double kBrandFactor = 1.8;
    static constexpr double kLongTextFactor = 0.5;      // more than 40 characters
    static constexpr double kLowConfidenceFactor = 0.6; // recognition confidence below 0.5
    static constexpr double kScriptMismatchFactor = 0.85;
    static constexpr double kTwoLetterFactor = 0.6;
    static constexpr double kProseFactor = 0.7;
    static constexpr double kHighestLineFactor = 1.4;
    static constexpr double kHeadingFactor = 2.0;

    // What makes a heading (headings()): prose lines on the page, the heading's words at most, its height
    // against the prose's, and the space above it against the prose's line spacing.
    static constexpr std::size_t kMinimumProseLines = 3;
    static constexpr std::size_t kMaxHeadingWords = 10;
    static constexpr double kHeadingHeightShare = 0.9;
    static constexpr double kHeadingSpaceFactor = 1.5;
    // The noise pattern of numeric dates (RenameTextSupport::noisePatterns): no document number is a date.
    static constexpr std::size_t kNumericDateNoise = 5;

    // The topic's title (the chosen line, cleaned and shortened, with the page's brand in front) and the
    // document's own number when the page shows one.
    struct Topic {
        std::string title;
        std::string identifier;
        [[nodiscard]] std::string text() const; // the two joined by a blank
    };

    [[nodiscard]] static std::string selectTopic(const std::vector<OCRTextLine>& lines,
                                                 RenameCategory category, NameLanguage language);
    [[nodiscard]] static Topic selectTopicParts(const std::vector<OCRTextLine>& lines,
                                                RenameCategory category, NameLanguage language);
    // The first document number on the page (documentIdentifierPattern), after its label on the same line
    // or in the cell after a label of its own; a date or a year is none. Without a leading "#".
    [[nodiscard]] static std::optional<std::string> documentIdentifier(const std::vector<OCRTextLine>& lines);
    [[nodiscard]] static std::optional<std::string> codeTopic(const std::vector<OCRTextLine>& lines);
    [[nodiscard]] static std::optional<std::string> errorTopic(const std::vector<OCRTextLine>& lines);
    [[nodiscard]] static std::string cleanTopic(std::string_view text, RenameCategory category);
    [[nodiscard]] static std::string shortenTopic(std::string_view text);
    [[nodiscard]] static bool isMenuBarLine(std::string_view text);
    [[nodiscard]] static bool isProse(std::string_view text);
    // For each line, whether it heads a passage of prose: on a page with at least three prose lines, a line
    // that is no prose, doesn't end like a sentence, has at most ten words, is set about as large as the
    // prose or larger, stands apart from the line above it (or has none) and is followed directly by prose.
    [[nodiscard]] static std::vector<bool> headings(const std::vector<OCRTextLine>& lines);
    [[nodiscard]] static std::optional<std::string> matchBrand(std::string_view text);
    [[nodiscard]] static std::optional<std::string> firstBrand(const std::vector<OCRTextLine>& lines);

    // Lines ordered by prominence, highest first; equal prominences keep reading order.
    [[nodiscard]] static std::vector<const OCRTextLine*> byProminence(const std::vector<OCRTextLine>& lines);
};

} // namespace quillory
