// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed vocabulary of the smart rename engine: bilingual category labels, the keywords that detect categories,
// and the word lists the name builder reads (brands, stop words, menu-bar words, personal and seller labels,
// greetings). All of it is constant data in a fixed order; the order matters where lists are compiled or
// searched first-to-last.
#pragma once

#include "NameLanguage.h"
#include "RenameCategory.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillory {

struct RenameVocabulary {
    RenameVocabulary() = delete;

    struct CategoryKeywords {
        RenameCategory category;
        std::vector<std::string> english; // lower case; matched case-insensitively as whole words
        std::vector<std::string> chinese; // matched as plain substrings
    };

    [[nodiscard]] static std::string_view label(RenameCategory category, NameLanguage language);

    // Ten entries, error ... webPage (code, screenshot and document have none).
    [[nodiscard]] static const std::vector<CategoryKeywords>& categoryKeywords();

    [[nodiscard]] static const std::vector<std::string>& brands();
    [[nodiscard]] static const std::vector<std::string>& titleStopWords();
    [[nodiscard]] static const std::vector<std::string>& chineseTitleStopWords();
    [[nodiscard]] static const std::vector<std::string>& errorDetailStopWords();
    [[nodiscard]] static const std::vector<std::string>& menuBarWords();
    [[nodiscard]] static const std::vector<std::string>& chineseMenuBarWords();
    [[nodiscard]] static const std::vector<std::string>& personalLabelWordsChinese();
    [[nodiscard]] static const std::vector<std::string>& personalLabelPrefixes();
    [[nodiscard]] static const std::vector<std::string>& personalLabels();
    [[nodiscard]] static const std::vector<std::string>& personalLabelSuffixes();
    [[nodiscard]] static const std::vector<std::string>& sellerLabelWordsChinese();
    [[nodiscard]] static const std::vector<std::string>& sellerLabels();
    [[nodiscard]] static const std::vector<std::string>& labelNoiseWords();
    // Chinese field labels that recognition often leaves glued to their value, without the colon.
    [[nodiscard]] static const std::vector<std::string>& chineseColonlessLabels();
    [[nodiscard]] static const std::vector<std::string>& greetingOpenings();
    // Labels of a party's details under a party's heading ("Seller" / "Company: ...", "购买方信息" /
    // "名称：..."): whose the detail is, the heading says. English ones normalised as role(forLabel:) does.
    [[nodiscard]] static const std::vector<std::string>& partyDetailLabels();
    [[nodiscard]] static const std::vector<std::string>& partyDetailLabelsChinese();
    // The legal forms that end a company's name ("Inc.", "GmbH", "有限公司"): a line that names a company is
    // the issuer's more often than anything else on a document. Latin forms as written, matched as whole
    // words.
    [[nodiscard]] static const std::vector<std::string>& companyLegalForms();
};

} // namespace quillory
