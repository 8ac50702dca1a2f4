// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeterministicOCRFilenameBuilder.h"

#include "FilenameValidator.h"
#include "LabelFields.h"
#include "RenameTextSupport.h"
#include "RenameVocabulary.h"
#include "SensitiveFilenameSanitizer.h"
#include "TopicSelector.h"
#include "UnicodeText.h"

#include <array>
#include <cstddef>
#include <limits>

namespace quillory {

namespace {

// Recognition keeps a run of blanks where one line spans columns of a table or a form ("Stripe, Inc.
// <many blanks> Bill to"): each run of three or more cuts the line into cells, placed along the line's box by
// their share of its characters.
std::vector<OCRTextLine> cells(const OCRTextLine& line, std::string_view text) {
    // With "Ab   Cd" the three blanks split 7 characters into "Ab" (start 0, end 2) and "Cd"
    // (start 5, end 7), so "Cd" begins at 5/7 of the box and is 2/7 of it wide. A gap of two
    // blanks stays inside its cell.
    constexpr std::size_t kColumnGap = 3;
    const std::vector<std::string> characters = UnicodeText::graphemes(text);
    std::vector<OCRTextLine> out;
    std::size_t start = 0;
    // Closes the cell that runs from `start` up to but not including `end`. It reads `start` by
    // reference, so the loop must move `start` on after the call, not before.
    const auto flush = [&](std::size_t end) {
        std::string cell;
        for (std::size_t i = start; i < end; ++i) {
            cell += characters[i];
        }
        cell = UnicodeText::trimmingBlanksAndNewlines(SensitiveFilenameSanitizer::normalizeWhitespace(cell));
        // A line that begins with a wide gap calls this with an empty range first, which must not
        // become a cell.
        if (cell.empty()) {
            return;
        }
        OCRTextLine part = line;
        const double share = 1.0 / static_cast<double>(std::max<std::size_t>(characters.size(), 1));
        part.boundingBox.x = line.boundingBox.x + line.boundingBox.width * share * static_cast<double>(start);
        part.boundingBox.width = line.boundingBox.width * share * static_cast<double>(end - start);
        part.text = std::move(cell);
        out.push_back(std::move(part));
    };
    std::size_t blanks = 0;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (characters[i] == " " || characters[i] == "\t") {
            ++blanks;
            continue;
        }
        // A gap is judged only when the next non-blank character arrives, so the cell ends where
        // the blanks began and the new one starts here. Blanks at the end of the line reach the
        // last flush instead: they are trimmed from the text but still count in the width.
        if (blanks >= kColumnGap) {
            flush(i - blanks);
            start = i;
        }
        blanks = 0;
    }
    flush(characters.size());
    return out;
}

} // namespace

// Builds two lists in one pass: `lines` keeps what is left of every line that still has text,
// while `topicLines` takes only lines the scrub left unchanged, cut into cells and then at party
// labels. One input line can therefore give several topic lines but at most one entry in `lines`.
DeterministicOCRFilenameBuilder::ScrubbedLines
DeterministicOCRFilenameBuilder::scrub(const std::vector<OCRTextLine>& lines) {
    ScrubbedLines scrubbed;
    scrubbed.lines.reserve(lines.size());
    scrubbed.topicLines.reserve(lines.size());
    // The line before as recognised, when its last cell is the last of the topic lines.
    const OCRTextLine* previousTopicLine = nullptr;
    for (const OCRTextLine& line : lines) {
        const std::string capped = RenameTextSupport::cappedForMatching(line.text);
        // The runs of blanks must survive here, because `cells` finds the columns by them; only
        // `text` below has its white space normalized.
        const std::string kept = SensitiveFilenameSanitizer::scrubKeepingBlanks(capped);
        // Every match becomes a blank, so a line that held something sensitive no longer equals itself.
        const bool heldSecret = kept != capped;
        std::string text =
            UnicodeText::trimmingBlanksAndNewlines(SensitiveFilenameSanitizer::normalizeWhitespace(kept));
        if (text.empty()) {
            // The pointer is set only if the line just before added a topic line, so `back()`
            // exists and is that line's last piece. With "Card number:" above a number that was
            // removed whole, the label is taken back out; a label without a colon stays.
            if (heldSecret && previousTopicLine != nullptr &&
                LabelFields::continuesBlock(*previousTopicLine, line)) {
                const std::string& label = scrubbed.topicLines.back().text;
                if (label.ends_with(":") || label.ends_with("：")) {
                    scrubbed.topicLines.pop_back();
                }
            }
            previousTopicLine = nullptr;
            continue;
        }
        previousTopicLine = nullptr;
        // A line that lost something still goes into `lines` below, so its remaining words count
        // for the language and the category.
        if (!heldSecret) {
            for (const OCRTextLine& cell : cells(line, kept)) {
                for (std::string& field : LabelFields::splitAtPartyLabels(cell.text)) {
                    OCRTextLine part = cell;
                    part.text = std::move(field);
                    scrubbed.topicLines.push_back(std::move(part));
                    // Set for each piece actually added, not once per line: a line that yields no
                    // piece leaves the pointer null, and the next line can't remove a label that
                    // isn't its neighbour's. It points into the caller's vector, which doesn't
                    // change here.
                    previousTopicLine = &line;
                }
            }
        }
        OCRTextLine copy = line;
        copy.text = std::move(text);
        scrubbed.lines.push_back(std::move(copy));
    }
    return scrubbed;
}

NameLanguage DeterministicOCRFilenameBuilder::languageOfText(const std::vector<OCRTextLine>& lines) {
    std::string joined;
    for (const OCRTextLine& line : lines) {
        joined += joined.empty() ? "" : "\n";
        joined += line.text;
    }
    const RenameTextSupport::LetterCounts counts = RenameTextSupport::letterCounts(joined);
    // This also settles text without any letters: the comparison below would read 0 >= 0 and call
    // it Chinese.
    if (counts.han < 2) {
        return NameLanguage::en;
    }
    // With 4 Han characters, 10 Latin letters still give Chinese (10 >= 10), and 11 give English.
    return 2.5 * static_cast<double>(counts.han) >= static_cast<double>(counts.latin) ? NameLanguage::zh
                                                                                       : NameLanguage::en;
}

// Adds up a score per category over all lines, corrects the scores for web pages and code, then
// takes the highest one that reaches the minimum. Nothing is returned when no category gets that
// far, and the caller picks its own fallback.
std::optional<RenameCategory> DeterministicOCRFilenameBuilder::detectCategory(const std::vector<OCRTextLine>& lines) {
    if (lines.empty()) {
        return std::nullopt;
    }
    double greatest = 0;
    for (const OCRTextLine& line : lines) {
        greatest = std::max(greatest, line.prominence);
    }
    // The slots are indexed by the enum's numeric value, so each category's value must stay below
    // the size of `kAllRenameCategories`. An empty slot means the category was never hit.
    std::array<std::optional<double>, kAllRenameCategories.size()> scores{};
    const auto addScore = [&](RenameCategory category, double value) {
        auto& slot = scores[static_cast<std::size_t>(category)];
        slot = slot.value_or(0) + value;
    };
    std::size_t webKeywords = 0;
    std::size_t urls = 0;
    std::size_t codeLines = 0;
    for (const OCRTextLine& line : lines) {
        // The most prominent line counts double and one with half its prominence 1.5 times. A
        // single keyword thus reaches the minimum score of 1.5 only on a line with at least half
        // the greatest prominence.
        const double weight = greatest > 0 ? 1 + line.prominence / greatest : 1;
        const icu::UnicodeString text = UnicodeText::toUTF16(line.text);
        for (const RenameTextSupport::CompiledCategory& entry : RenameTextSupport::compiledCategories()) {
            std::size_t hits = entry.english ? entry.english->scan(text).matches.size() : 0;
            // A Chinese keyword counts once per line however often it occurs, whereas each match
            // of the English pattern counts.
            for (const std::string& keyword : entry.chinese) {
                hits += line.text.find(keyword) != std::string::npos ? 1 : 0;
            }
            if (entry.category == RenameCategory::webPage) {
                webKeywords += hits;
                // Addresses count as hits like keywords, but are also totalled apart for the check
                // after the loop.
                const std::size_t found = RenameTextSupport::urlPattern().scan(text).matches.size();
                urls += found;
                hits += found;
            }
            if (entry.category == RenameCategory::error) {
                hits += 2 * RenameTextSupport::errorTypePattern().scan(text).matches.size();
            }
            if (hits > 0) {
                addScore(entry.category, static_cast<double>(hits) * weight);
            }
        }
        if (!RenameTextSupport::codeLinePattern().scan(text).matches.empty()) {
            ++codeLines;
        }
    }
    // One web word such as "sign in" without any address does not make a web page.
    if (urls == 0 && webKeywords <= 1) {
        scores[static_cast<std::size_t>(RenameCategory::webPage)].reset();
    }
    // Both conditions matter: 3 code lines among 10 pass, 3 among 11 do not (3.3 are needed). The
    // score replaces what keywords gave this category instead of adding to it, and 3 lines make
    // about 1.8.
    if (codeLines >= 3 &&
        static_cast<double>(codeLines) >= kMinimumCodeLineShare * static_cast<double>(lines.size())) {
        scores[static_cast<std::size_t>(RenameCategory::code)] = kCodeLineScore * static_cast<double>(codeLines);
    }
    std::optional<RenameCategory> best;
    double bestScore = 0;
    for (RenameCategory category : kAllRenameCategories) {
        const auto& score = scores[static_cast<std::size_t>(category)];
        if (!score || *score < kMinimumCategoryScore) {
            continue;
        }
        // Only a strictly higher score replaces the best, so a tie goes to the category listed
        // first in `kAllRenameCategories`, which keeps the result repeatable.
        if (!best || *score > bestScore) {
            best = category;
            bestScore = *score;
        }
    }
    return best;
}

std::string DeterministicOCRFilenameBuilder::scrubName(std::string_view joined) {
    std::string name(joined);
    // Each rule works on what the one before left, so their order can matter.
    for (const SensitiveFilenameSanitizer::Rule* rule : SensitiveFilenameSanitizer::tokenRules()) {
        name = SensitiveFilenameSanitizer::apply(*rule, name);
    }
    // The underscores given up here come back later, when `FilenameValidator::clean` turns blanks
    // into "_".
    return SensitiveFilenameSanitizer::sanitize(UnicodeText::replacingAll(name, "_", " "));
}

DeterministicOCRFilenameBuilder::Candidate DeterministicOCRFilenameBuilder::buildCandidate(
    const std::vector<OCRTextLine>& lines, Date date, std::optional<std::string_view> preferredLanguage,
    bool isDocument) {
    const ScrubbedLines scrubbed = scrub(lines);
    // An explicit language code wins; an unknown or absent one leaves the choice to the text.
    // `languageOfText` runs in both cases, since `value_or` evaluates its argument first.
    const NameLanguage language =
        resolveNameLanguage(preferredLanguage).value_or(languageOfText(scrubbed.lines));
    const RenameCategory category =
        detectCategory(scrubbed.lines)
            .value_or(isDocument ? RenameCategory::document : RenameCategory::screenshot);
    const TopicSelector::Topic topic =
        TopicSelector::selectTopicParts(scrubbed.topicLines, category, language);

    // The last argument marks the two labels that may be dropped for space. It looks at the
    // category alone, so the label is expendable even if keywords, not the fallback above, chose
    // it.
    std::string name =
        fittedName(RenameTextSupport::datePrefix(date), RenameVocabulary::label(category, language),
                   UnicodeText::splitAtSpace(topic.title), topic.identifier,
                   category == RenameCategory::screenshot || category == RenameCategory::document);
    if (name.empty()) {
        name = language == NameLanguage::zh ? "截图" : "Screenshot";
    }
    return Candidate{std::move(name), language, category, topic.text()};
}

std::string DeterministicOCRFilenameBuilder::fittedName(std::string_view prefix, std::string_view label,
                                                        const std::vector<std::string>& titleWords,
                                                        std::string_view identifier, bool fallbackLabel) {
    // Assembles one variant and runs it through the full scrub and clean, because both can change
    // the length: only the finished name can be measured.
    const auto finished = [&](bool withLabel, std::size_t wordCount, bool withIdentifier, std::size_t limit) {
        std::string joined(prefix);
        const auto add = [&joined](std::string_view part, std::string_view separator) {
            joined += joined.empty() ? "" : separator;
            joined += part;
        };
        if (withLabel && !label.empty()) {
            add(label, "_");
        }
        for (std::size_t i = 0; i < wordCount; ++i) {
            add(titleWords[i], i == 0 ? "_" : " ");
        }
        if (withIdentifier && !identifier.empty()) {
            // Without title words the number follows the prefix or label directly and so takes the
            // separator for parts.
            add(identifier, wordCount == 0 ? "_" : " ");
        }
        return FilenameValidator::clean(scrubName(joined), limit);
    };
    const auto fits = [](const std::string& name) {
        return UnicodeText::graphemeCount(name) <= FilenameValidator::maxLength &&
               name.size() < FilenameValidator::maxBytes;
    };
    constexpr std::size_t kUncut = std::numeric_limits<std::size_t>::max();
    if (std::string whole = finished(true, titleWords.size(), true, kUncut); fits(whole)) {
        return whole;
    }
    // Too long: a fallback label gives way to the topic; then the title keeps as many whole words as fit
    // beside the document's number, and without the number when not even its first word does.
    const bool withLabel = !fallbackLabel;
    // The first round keeps the number and drops title words from the end, the second does the
    // same without the number. If there is no number, the first round has already tried every
    // variant, so the second is skipped.
    for (const bool withIdentifier : {true, false}) {
        if (!withIdentifier && identifier.empty()) {
            break;
        }
        // Stopping at 1 keeps the unsigned counter from wrapping and leaves the loop out
        // altogether when there are no title words.
        for (std::size_t count = titleWords.size(); count >= 1; --count) {
            if (std::string name = finished(withLabel, count, withIdentifier, kUncut); fits(name)) {
                return name;
            }
        }
    }
    // Reached when not even the first title word fits, or when there is none. The label returns,
    // the number is given up, and `clean` cuts the result at the character limit.
    return finished(true, titleWords.size(), false, FilenameValidator::maxLength);
}

std::string DeterministicOCRFilenameBuilder::build(const std::vector<OCRTextLine>& lines, Date date,
                                                   std::optional<std::string_view> preferredLanguage,
                                                   bool isDocument) {
    return buildCandidate(lines, date, preferredLanguage, isDocument).name;
}

} // namespace quillory
