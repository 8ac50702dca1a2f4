// SPDX-License-Identifier: GPL-3.0-or-later
// Names a file from its recognised lines without any language model: "YYYY-MM_<CategoryOrBrand>_<Topic>".
// It detects a category from keywords, error types, web addresses and code-shaped lines, picks a topic, and
// scrubs sensitive text both from every line and from the joined name. Pure and deterministic: the same lines,
// date and time zone always give the same name, and the name is never empty.
#pragma once

#include "Date.h"
#include "NameLanguage.h"
#include "OCRTextLine.h"
#include "RenameCategory.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

struct DeterministicOCRFilenameBuilder {
    DeterministicOCRFilenameBuilder() = delete;

    struct Candidate {
        std::string name; // never empty
        NameLanguage language = NameLanguage::en;
        RenameCategory category = RenameCategory::screenshot;
        std::string topic; // before assembly, may be empty
    };

    static constexpr double kMinimumCategoryScore = 1.5;
    static constexpr double kCodeLineScore = 0.6;
    static constexpr double kMinimumCodeLineShare = 0.3;

    [[nodiscard]] static std::string build(const std::vector<OCRTextLine>& lines, Date date,
                                           std::optional<std::string_view> preferredLanguage, bool isDocument);
    [[nodiscard]] static Candidate buildCandidate(const std::vector<OCRTextLine>& lines, Date date,
                                                  std::optional<std::string_view> preferredLanguage, bool isDocument);
    [[nodiscard]] static std::optional<RenameCategory> detectCategory(const std::vector<OCRTextLine>& lines);

    // Every line capped for matching, scrubbed of sensitive text and trimmed; empty lines dropped.
    struct ScrubbedLines {
        std::vector<OCRTextLine> lines;
        // The lines a topic may come from: not one that held something the scrub removed (what is left of
        // it, such as the secret's own label in "API key sk_live_...", says nothing about the page), nor a
        // bare label ("Card number:") whose value on the line below was removed whole.
        std::vector<OCRTextLine> topicLines;
    };
    [[nodiscard]] static ScrubbedLines scrub(const std::vector<OCRTextLine>& lines);
    // Chinese when at least 2 Han characters and 2.5 x Han >= Latin letters, else English.
    [[nodiscard]] static NameLanguage languageOfText(const std::vector<OCRTextLine>& lines);
    // The last scrub of a joined name: token rules while "_" is still there, "_" to blanks, then sanitize.
    [[nodiscard]] static std::string scrubName(std::string_view joined);
    // Prefix, label, the topic's title words and the document's number joined ("_" between the parts, blanks
    // within the topic), scrubbed and cleaned into a stem of at most 42 characters. A name that would be
    // longer loses whole words rather than a cut one: a fallback label ("Screenshot", "Document"), which says
    // least, gives way first, then the title's last words (never its first), and only then the number.
    [[nodiscard]] static std::string fittedName(std::string_view prefix, std::string_view label,
                                                const std::vector<std::string>& titleWords,
                                                std::string_view identifier, bool fallbackLabel);
};

} // namespace quillory
