// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeterministicOCRFilenameBuilder.h"

#include "FilenameValidator.h"
#include "RenameTextSupport.h"
#include "RenameVocabulary.h"
#include "SensitiveFilenameSanitizer.h"
#include "TopicSelector.h"
#include "UnicodeText.h"

#include <array>
#include <cstddef>

namespace quillory {

std::vector<OCRTextLine> DeterministicOCRFilenameBuilder::scrubbedLines(const std::vector<OCRTextLine>& lines) {
    std::vector<OCRTextLine> scrubbed;
    scrubbed.reserve(lines.size());
    for (const OCRTextLine& line : lines) {
        std::string text = UnicodeText::trimmingBlanksAndNewlines(
            SensitiveFilenameSanitizer::sanitize(RenameTextSupport::cappedForMatching(line.text)));
        if (text.empty()) {
            continue;
        }
        OCRTextLine copy = line;
        copy.text = std::move(text);
        scrubbed.push_back(std::move(copy));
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
    if (counts.han < 2) {
        return NameLanguage::en;
    }
    return 2.5 * static_cast<double>(counts.han) >= static_cast<double>(counts.latin) ? NameLanguage::zh
                                                                                       : NameLanguage::en;
}

std::optional<RenameCategory> DeterministicOCRFilenameBuilder::detectCategory(const std::vector<OCRTextLine>& lines) {
    if (lines.empty()) {
        return std::nullopt;
    }
    double greatest = 0;
    for (const OCRTextLine& line : lines) {
        greatest = std::max(greatest, line.prominence);
    }
    std::array<std::optional<double>, kAllRenameCategories.size()> scores{};
    const auto addScore = [&](RenameCategory category, double value) {
        auto& slot = scores[static_cast<std::size_t>(category)];
        slot = slot.value_or(0) + value;
    };
    std::size_t webKeywords = 0;
    std::size_t urls = 0;
    std::size_t codeLines = 0;
    for (const OCRTextLine& line : lines) {
        const double weight = greatest > 0 ? 1 + line.prominence / greatest : 1;
        const icu::UnicodeString text = UnicodeText::toUTF16(line.text);
        for (const RenameTextSupport::CompiledCategory& entry : RenameTextSupport::compiledCategories()) {
            std::size_t hits = entry.english ? entry.english->scan(text).matches.size() : 0;
            for (const std::string& keyword : entry.chinese) {
                hits += line.text.find(keyword) != std::string::npos ? 1 : 0;
            }
            if (entry.category == RenameCategory::webPage) {
                webKeywords += hits;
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
        if (!best || *score > bestScore) {
            best = category;
            bestScore = *score;
        }
    }
    return best;
}

std::string DeterministicOCRFilenameBuilder::scrubName(std::string_view joined) {
    std::string name(joined);
    for (const SensitiveFilenameSanitizer::Rule* rule : SensitiveFilenameSanitizer::tokenRules()) {
        name = SensitiveFilenameSanitizer::apply(*rule, name);
    }
    return SensitiveFilenameSanitizer::sanitize(UnicodeText::replacingAll(name, "_", " "));
}

DeterministicOCRFilenameBuilder::Candidate DeterministicOCRFilenameBuilder::buildCandidate(
    const std::vector<OCRTextLine>& lines, Date date, std::optional<std::string_view> preferredLanguage,
    bool isDocument) {
    const std::vector<OCRTextLine> scrubbed = scrubbedLines(lines);
    const NameLanguage language = resolveNameLanguage(preferredLanguage).value_or(languageOfText(scrubbed));
    const RenameCategory category =
        detectCategory(scrubbed).value_or(isDocument ? RenameCategory::document : RenameCategory::screenshot);
    std::string topic = TopicSelector::selectTopic(scrubbed, category, language);

    const std::string prefix = RenameTextSupport::datePrefix(date);
    std::string joined;
    for (const std::string_view part :
         {std::string_view(prefix), RenameVocabulary::label(category, language), std::string_view(topic)}) {
        if (part.empty()) {
            continue;
        }
        joined += joined.empty() ? "" : "_";
        joined += part;
    }
    std::string name = FilenameValidator::clean(scrubName(joined), FilenameValidator::maxLength);
    if (name.empty()) {
        name = language == NameLanguage::zh ? "截图" : "Screenshot";
    }
    return Candidate{std::move(name), language, category, std::move(topic)};
}

std::string DeterministicOCRFilenameBuilder::build(const std::vector<OCRTextLine>& lines, Date date,
                                                   std::optional<std::string_view> preferredLanguage,
                                                   bool isDocument) {
    return buildCandidate(lines, date, preferredLanguage, isDocument).name;
}

} // namespace quillory
