// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenameVocabulary.h"
#include "NameLanguage.h"
#include "RenameCategory.h"
#include "RenameTextSupport.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

// Pins the size of each list, so a word lost or added by accident shows up here. A deliberate
// change to a list needs its number changed as well.
TEST(RenameVocabularyTest, WordListsHoldTheirFullCounts) {
    struct Case {
        const char* name;
        std::size_t actual;
        std::size_t expected;
    };
    const Case cases[] = {
        {"brands", RenameVocabulary::brands().size(), 95},
        {"titleStopWords", RenameVocabulary::titleStopWords().size(), 51},
        {"chineseTitleStopWords", RenameVocabulary::chineseTitleStopWords().size(), 29},
        {"errorDetailStopWords", RenameVocabulary::errorDetailStopWords().size(), 48},
        {"menuBarWords", RenameVocabulary::menuBarWords().size(), 16},
        {"chineseMenuBarWords", RenameVocabulary::chineseMenuBarWords().size(), 12},
        {"personalLabelWordsChinese", RenameVocabulary::personalLabelWordsChinese().size(), 30},
        {"personalLabelPrefixes", RenameVocabulary::personalLabelPrefixes().size(), 14},
        {"personalLabels", RenameVocabulary::personalLabels().size(), 29},
        {"personalLabelSuffixes", RenameVocabulary::personalLabelSuffixes().size(), 5},
        {"sellerLabelWordsChinese", RenameVocabulary::sellerLabelWordsChinese().size(), 10},
        {"sellerLabels", RenameVocabulary::sellerLabels().size(), 8},
        {"labelNoiseWords", RenameVocabulary::labelNoiseWords().size(), 3},
        {"greetingOpenings", RenameVocabulary::greetingOpenings().size(), 3},
        {"substringBrands", RenameTextSupport::substringBrands().size(), 41},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.name;
    }
    // The first and last entries pin the order of this list at both ends, which the count alone
    // would not notice.
    EXPECT_EQ(RenameTextSupport::substringBrands().front(), "星巴克");
    EXPECT_EQ(RenameTextSupport::substringBrands().back(), "国家电网");
}

// Rows are compared by position, so swapping two categories fails even when all the counts are
// right. Code, screenshot and document have no row, as they have no keyword list.
TEST(RenameVocabularyTest, CategoryKeywordListsInStoredOrder) {
    struct Expected {
        RenameCategory category;
        std::size_t english;
        std::size_t chinese;
    };
    const Expected expected[] = {
        {RenameCategory::error, 17, 8},      {RenameCategory::invoice, 6, 13},
        {RenameCategory::receipt, 8, 10},    {RenameCategory::bill, 7, 9},
        {RenameCategory::statement, 5, 5},   {RenameCategory::contract, 8, 7},
        {RenameCategory::itinerary, 12, 14}, {RenameCategory::order, 7, 7},
        {RenameCategory::chat, 12, 12},      {RenameCategory::webPage, 9, 6},
    };
    const auto& keywords = RenameVocabulary::categoryKeywords();
    // The loop runs over the real table and indexes the expected one, so a longer table must stop
    // the test here before it reads past the array.
    ASSERT_EQ(keywords.size(), std::size(expected));
    for (std::size_t i = 0; i < keywords.size(); ++i) {
        EXPECT_EQ(keywords[i].category, expected[i].category) << i;
        EXPECT_EQ(keywords[i].english.size(), expected[i].english) << rawValue(expected[i].category);
        EXPECT_EQ(keywords[i].chinese.size(), expected[i].chinese) << rawValue(expected[i].category);
    }
    // The compiled table orders Chinese keywords longest first, stable among equal lengths.
    const auto* invoice = RenameTextSupport::compiledCategory(RenameCategory::invoice);
    // The lookup returns a pointer that is null for a category without keywords, so callers have
    // to check it before use, as is done here.
    ASSERT_NE(invoice, nullptr);
    // At nine characters this keyword comes first. Longest first matters because a short keyword
    // can be part of a longer one and would otherwise be found in its place.
    EXPECT_EQ(invoice->chinese.front(), "增值税电子普通发票");
    EXPECT_EQ(RenameTextSupport::compiledCategory(RenameCategory::code), nullptr);
}

TEST(RenameVocabularyTest, LabelsOfEveryCategory) {
    // Both arrays follow the order of kAllRenameCategories, with 13 entries each. The loop takes
    // its length from that list, so a new category needs a label at the same position in both
    // arrays, or the loop reads past their ends.
    const char* english[] = {"Error", "Invoice", "Receipt", "Bill", "Statement",  "Contract", "Itinerary",
                             "Order", "Code",    "Chat",    "Web",  "Screenshot", "Document"};
    const char* chinese[] = {"报错", "发票", "收据",     "账单", "对账单", "合同", "行程单",
                             "订单", "代码", "聊天记录", "网页", "截图",   "文档"};
    for (std::size_t i = 0; i < kAllRenameCategories.size(); ++i) {
        EXPECT_EQ(RenameVocabulary::label(kAllRenameCategories[i], NameLanguage::en), english[i]);
        EXPECT_EQ(RenameVocabulary::label(kAllRenameCategories[i], NameLanguage::zh), chinese[i]);
    }
}

TEST(RenameVocabularyTest, RawValuesAndLanguageCodes) {
    // The raw value is the spelling of the enumerator and differs from the label people see, which
    // is "Web" in English.
    EXPECT_EQ(rawValue(RenameCategory::webPage), "webPage");

    struct Case {
        std::optional<std::string_view> code;
        std::optional<NameLanguage> expected;
    };
    // Blanks around the code and upper or lower case do not matter, and a region or script after
    // the language is accepted: " zh_CN" and "ZH-Hans" both give zh. A missing code, a blank one
    // and an unsupported language all give no value, which leaves the choice to the caller.
    const Case cases[] = {
        {std::nullopt, std::nullopt},  {"", std::nullopt},           {"  \t ", std::nullopt},
        {"ZH-Hans", NameLanguage::zh}, {" zh_CN", NameLanguage::zh}, {"English", NameLanguage::en},
        {"en-US", NameLanguage::en},   {"fr", std::nullopt},
    };
    for (const Case& c : cases) {
        // The code may be absent, so it is checked before being printed; dereferencing an empty
        // optional is undefined.
        EXPECT_EQ(resolveNameLanguage(c.code), c.expected) << (c.code ? *c.code : "<none>");
    }
}

} // namespace
} // namespace quillory
