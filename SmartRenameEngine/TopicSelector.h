// SPDX-License-Identifier: GPL-3.0-or-later
// Chooses the last segment of a built name: a few words that say what the page is about. Code and error pages
// first try a dedicated rule (a source file or declared name; an error type with one telling word); otherwise
// every candidate line is scored by prominence, seller role, brand, length, confidence, script and sentence
// shape, the best one is cleaned of numbers, dates, amounts, keywords, stop words and (beside Chinese words)
// one- and two-letter Latin fragments and shortened, and a brand named on the page is put in front.
#pragma once

#include "NameLanguage.h"
#include "OCRTextLine.h"
#include "RenameCategory.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

struct TopicSelector {
    TopicSelector() = delete;

    // Score factors of a title candidate.
    static constexpr double kSellerFactor = 1.5;
    static constexpr double kBrandFactor = 1.8;
    static constexpr double kLongTextFactor = 0.5;      // more than 40 characters
    static constexpr double kLowConfidenceFactor = 0.6; // recognition confidence below 0.5
    static constexpr double kScriptMismatchFactor = 0.85;
    static constexpr double kTwoLetterFactor = 0.6;
    static constexpr double kProseFactor = 0.7;
    static constexpr double kHighestLineFactor = 1.4;

    [[nodiscard]] static std::string selectTopic(const std::vector<OCRTextLine>& lines,
                                                 RenameCategory category, NameLanguage language);
    [[nodiscard]] static std::optional<std::string> codeTopic(const std::vector<OCRTextLine>& lines);
    [[nodiscard]] static std::optional<std::string> errorTopic(const std::vector<OCRTextLine>& lines);
    [[nodiscard]] static std::string cleanTopic(std::string_view text, RenameCategory category);
    [[nodiscard]] static std::string shortenTopic(std::string_view text);
    [[nodiscard]] static bool isMenuBarLine(std::string_view text);
    [[nodiscard]] static bool isProse(std::string_view text);
    [[nodiscard]] static std::optional<std::string> matchBrand(std::string_view text);
    [[nodiscard]] static std::optional<std::string> firstBrand(const std::vector<OCRTextLine>& lines);

    // Lines ordered by prominence, highest first; equal prominences keep reading order.
    [[nodiscard]] static std::vector<const OCRTextLine*> byProminence(const std::vector<OCRTextLine>& lines);
};

} // namespace quillory
