// SPDX-License-Identifier: GPL-3.0-or-later
// Shared reading machinery of the name builder and the language-model reply clean-up: the constant patterns
// (compiled once per process), the whole-word keyword compiler, the compiled category and brand tables, the
// Han/Latin letter counts, the year-month prefix of every name, and the cap that keeps untrusted lines short
// before any pattern sees them.
#pragma once

#include "Date.h"
#include "RenameCategory.h"
#include "TextPattern.h"

#include <unicode/timezone.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

struct RenameTextSupport {
    RenameTextSupport() = delete;

    struct CompiledCategory {
        RenameCategory category;
        std::optional<TextPattern> english; // whole words, case-insensitive; absent for an empty list
        std::vector<std::string> chinese;   // longest first
    };

    struct LetterCounts {
        std::size_t han = 0;
        std::size_t latin = 0;
        [[nodiscard]] std::size_t letters() const { return han + latin; }
        bool operator==(const LetterCounts&) const = default;
    };

    // Longest recognised line (UTF-16 units) that is handed to the patterns; see cappedForMatching.
    static constexpr int32_t kMaxLineUnits = 2000;

    // A line longer than `maxUnits` keeps only its whole words within the cap (the cut token is dropped, so a
    // secret split by the cut cannot slip past the sanitizer); a single token longer than the cap gives "".
    [[nodiscard]] static std::string cappedForMatching(std::string_view text, int32_t maxUnits = kMaxLineUnits);

    // Whole-word alternation of `words` (longest first, escaped), bounded by "no ASCII letter beside it".
    [[nodiscard]] static std::optional<TextPattern> keywordPattern(const std::vector<std::string>& words,
                                                                   bool caseInsensitive);
    // Backslash before every ASCII punctuation character, so the word matches literally.
    [[nodiscard]] static std::string escapedPattern(std::string_view word);

    [[nodiscard]] static const TextPattern& errorTypePattern();
    [[nodiscard]] static const TextPattern& urlPattern();
    [[nodiscard]] static const TextPattern& codeLinePattern();
    [[nodiscard]] static const TextPattern& sourceFilePattern();
    [[nodiscard]] static const TextPattern& declarationPattern();
    [[nodiscard]] static const TextPattern& sentencePattern();
    [[nodiscard]] static const TextPattern& disallowedCharacterPattern();
    [[nodiscard]] static const TextPattern& whitespaceRunPattern();
    // Web addresses, identifier-like tokens, page numbers, times, dates, amounts and numbers, in that order.
    // Numbers that head a chapter or section ("Chapter 4", "Section 2.1", "Appendix B", "第三章"): the
    // heading's words say what it is about, the number does not.
    [[nodiscard]] static const TextPattern& headingNumberPattern();
    // A document's own number after its label, the number in group 1: "Invoice number INV-2026-0042",
    // "Order #4821", "Receipt no. A-10442", "发票号码：A1234". The number holds a digit.
    [[nodiscard]] static const TextPattern& documentIdentifierPattern();
    // Such a label alone on its line ("Invoice number", "Order no.:"), its number in the next cell.
    [[nodiscard]] static const TextPattern& documentIdentifierLabelPattern();
    // A whole text that is a document number as the patterns above take it.
    [[nodiscard]] static const TextPattern& documentIdentifierValuePattern();
    [[nodiscard]] static const std::vector<TextPattern>& noisePatterns();

    [[nodiscard]] static const std::vector<CompiledCategory>& compiledCategories();
    [[nodiscard]] static const CompiledCategory* compiledCategory(RenameCategory category);
    [[nodiscard]] static const TextPattern& brandPattern();
    // Whether the text names a company by its legal form (RenameVocabulary::companyLegalForms).
    [[nodiscard]] static bool namesACompany(std::string_view text);
    [[nodiscard]] static const std::vector<std::string>& substringBrands();
    [[nodiscard]] static const TextPattern& titleStopWordPattern();
    [[nodiscard]] static const std::vector<std::string>& chineseTitleStopWordsLongestFirst();
    [[nodiscard]] static const TextPattern& menuBarWordPattern();

    // Han: U+4E00-9FFF, U+3400-4DBF, U+F900-FAFF, U+20000-2A6DF. Latin: ASCII letters only.
    [[nodiscard]] static bool isHan(char32_t c);
    [[nodiscard]] static bool containsHan(std::string_view text);
    [[nodiscard]] static LetterCounts letterCounts(std::string_view text);

    // Creation date, else modification date, else now.
    [[nodiscard]] static Date fileDate(const std::filesystem::path& path);
    // "YYYY-MM" of the date in `zone`.
    [[nodiscard]] static std::string datePrefix(Date date, const icu::TimeZone& zone);
    // The same in the process's current time zone.
    [[nodiscard]] static std::string datePrefix(Date date);

    // Words ordered by their number of characters, longest first; equal lengths keep their order.
    [[nodiscard]] static std::vector<std::string> longestFirst(std::vector<std::string> words);
};

} // namespace quillory
