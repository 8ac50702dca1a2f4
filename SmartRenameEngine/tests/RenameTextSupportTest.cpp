// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenameTestLines.h"
#include "RenameTextSupport.h"
#include "TextPattern.h"
#include "TopicSelector.h"
#include "UnicodeText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace quillory {
namespace {

using Support = RenameTextSupport;

// An empty word list gives no pattern at all, so a caller has to check the optional before using
// it. A letter touching either end of a keyword blocks the match, while a digit or a sign does
// not.
TEST(RenameTextSupportTest, KeywordPatternsMatchWholeWordsLongestFirst) {
    EXPECT_FALSE(Support::keywordPattern({}, true).has_value());

    const auto invoice = Support::keywordPattern({"invoice", "tax invoice"}, true);
    // The lines below dereference the optional, so the test must stop here if it is empty.
    ASSERT_TRUE(invoice);
    // The lower-case keywords find the capitalised text. "invoice" also occurs inside "Tax
    // Invoice", but the longer match has already used up those letters, so the count is 1 and not
    // 2.
    EXPECT_EQ(invoice->numberOfMatches("Tax Invoice"), 1U);
    EXPECT_EQ(invoice->firstMatch("Tax Invoice")->text, "Tax Invoice");

    const auto order = Support::keywordPattern({"order", "order #"}, true);
    struct Case {
        const char* text;
        std::size_t matches;
    };
    // "Reorder" fails on the letter before the word and "orders" on the letter after it. In
    // "2order" the digit in front does not count as part of the word, as it would with a plain
    // regex word boundary.
    for (const Case& c : {Case{"Reorder", 0}, Case{"orders", 0}, Case{"order#42", 1}, Case{"2order", 1},
                          Case{"Order # 7", 1}}) {
        EXPECT_EQ(order->numberOfMatches(c.text), c.matches) << c.text;
    }
    // Regex metacharacters in a word match literally.
    EXPECT_EQ(Support::keywordPattern({"a.b"}, false)->numberOfMatches("axb a.b"), 1U);
}

// Latin brand names must match in their exact case and stand as whole words: "github" and
// "AppleCare" give nothing. A Chinese brand is found inside a longer run, since Chinese text puts
// no blanks between words.
TEST(RenameTextSupportTest, BrandMatching) {
    EXPECT_EQ(TopicSelector::matchBrand("Sign in to GitHub"), "GitHub");
    EXPECT_EQ(TopicSelector::matchBrand("sign in to github"), std::nullopt);
    EXPECT_EQ(TopicSelector::matchBrand("AppleCare plan"), std::nullopt);
    EXPECT_EQ(TopicSelector::matchBrand("微信支付"), "微信");
    EXPECT_EQ(TopicSelector::matchBrand("12306网站"), "12306");
    // The digit in front does not hide the brand, so a longer number that contains 12306 also
    // yields it.
    EXPECT_EQ(TopicSelector::matchBrand("912306"), "12306");
    EXPECT_EQ(TopicSelector::matchBrand("App Store receipt"), "App Store");
}

// The first number counts Han characters and the second Latin letters. "Zoom会议 2024" gives 2 and
// 4, because the blank and the digits belong to neither.
TEST(RenameTextSupportTest, HanAndLatinLetterCounts) {
    EXPECT_EQ(Support::letterCounts("Zoom会议 2024"), (Support::LetterCounts{2, 4}));
    EXPECT_EQ(Support::letterCounts("caf\xC3\xA9"), (Support::LetterCounts{0, 3})); // precomposed é counts in neither
    // This character takes two UTF-16 units but must count once, so the counting goes by code
    // point.
    EXPECT_EQ(Support::letterCounts("\xF0\xA0\x80\x80"), (Support::LetterCounts{1, 0})); // U+20000
    // Katakana is a script of its own, so Japanese text without any kanji does not count as Han.
    EXPECT_FALSE(Support::containsHan("カタカナ"));
    EXPECT_TRUE(Support::containsHan("abc发"));
}

// The same instant can fall in different months, so the prefix depends on the zone passed in and
// not on that of the machine.
TEST(RenameTextSupportTest, DatePrefixInTheGivenTimeZone) {
    const std::unique_ptr<icu::TimeZone> utc(icu::TimeZone::createTimeZone("UTC"));
    const std::unique_ptr<icu::TimeZone> newYork(icu::TimeZone::createTimeZone("America/New_York"));
    const std::unique_ptr<icu::TimeZone> shanghai(icu::TimeZone::createTimeZone("Asia/Shanghai"));
    EXPECT_EQ(Support::datePrefix(Date(std::chrono::seconds(1772712000)), *utc), "2026-03");
    // 31 January 23:30 in New York is already February in UTC.
    const Date lateJanuaryInNewYork(std::chrono::seconds(1769920200));
    EXPECT_EQ(Support::datePrefix(lateJanuaryInNewYork, *newYork), "2026-01");
    EXPECT_EQ(Support::datePrefix(lateJanuaryInNewYork, *utc), "2026-02");
    // This is 15:30 UTC, or 23:30 in Shanghai, on 31 January: half an hour before the month
    // changes there.
    EXPECT_EQ(Support::datePrefix(Date(std::chrono::seconds(1769873400)), *shanghai), "2026-01");
    EXPECT_EQ(Support::datePrefix(Date{}, *utc), "1970-01");
}

TEST(RenameTextSupportTest, FileDateOfAnUnreadablePathIsNow) {
    // The fallback reads the clock during the call, so the result can only be pinned between a
    // reading before it and one after it.
    const auto before = std::chrono::system_clock::now();
    const Date date = Support::fileDate("/nonexistent/quillory/file.png");
    EXPECT_GE(date, before);
    EXPECT_LE(date, std::chrono::system_clock::now());
}

TEST(RenameTextSupportTest, NoisePatterns) {
    const auto& noise = Support::noisePatterns();
    // The cases below index into this list by position, so a shorter list has to stop the test
    // before they read past its end. Reordering the patterns breaks the cases too.
    ASSERT_EQ(noise.size(), 12U);
    struct Case {
        std::size_t pattern;
        const char* text;
        const char* expected;
    };
    // Each pattern runs alone, and only the match becomes one blank. The blanks around it stay, so
    // "see", a link and "now" end up three blanks apart. Pattern 11 leaves the short number "12"
    // but takes "123" and "50%".
    const Case cases[] = {
        {0, "see https://example.com/a?b now", "see   now"},
        {0, "docs at api.example.io/v1", "docs at  "},
        {1, "ref INV-2024-0042 ok", "ref   ok"},
        {1, "A1/B2/C3 here", "  here"},
        {1, "COVID-19 self-service", "COVID-19 self-service"},
        {2, "Page 2 of 10 end", "  end"},
        {3, "第 1 页 / 共 3 页", " "},
        {4, "at 9:30 PM", "at  "},
        {5, "on 2024-03-15 and 3/15/2024", "on   and  "},
        {6, "due March 5th, 2024 x", "due   x"},
        {7, "2024年3月15日 到期", "  到期"},
        {8, "pay $12.50 or 30 USD", "pay   or  "},
        {9, "共 128.00 元", "共  "},
        {10, "壹佰贰拾捌元整", " "},
        {11, "12 items 1,234.5 and 50% 123", "12 items   and    "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(noise[c.pattern].replacingMatches(c.text, " "), c.expected) << c.pattern << ": " << c.text;
    }
}

TEST(RenameTextSupportTest, ConstantPatternsWithGroups) {
    const auto error = Support::errorTypePattern().firstMatch("Uncaught TypeError: x");
    ASSERT_TRUE(error);
    // Group 0 is the first bracketed group and not the whole match, unlike the numbering in most
    // regex libraries.
    EXPECT_EQ(error->groups.at(0), "TypeError");
    EXPECT_FALSE(Support::errorTypePattern().matches("MyTypeErrorX"));

    const auto source = Support::sourceFilePattern().firstMatch("open main.py now");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->groups.at(0), "main");
    EXPECT_EQ(source->groups.at(1), "py");
    EXPECT_FALSE(Support::sourceFilePattern().matches("README.MD"));

    // An optional group that did not take part is absent, not empty.
    const TextPattern optionalGroup = TextPattern::compile("a(b)?c");
    const auto match = optionalGroup.firstMatch("ac");
    ASSERT_TRUE(match);
    EXPECT_FALSE(match->groups.at(0).has_value());

    EXPECT_TRUE(Support::codeLinePattern().matches("  return value;"));
    EXPECT_TRUE(Support::sentencePattern().matches("It broke. Then"));
    // The dot in "v1.2" has a digit right after it, so it does not end a sentence.
    EXPECT_FALSE(Support::sentencePattern().matches("v1.2 build"));
}

// Without a "b" in the text the pattern can never succeed, yet 64 letters can be split among the
// nested repeats in 2^63 ways. Only the matcher's limit ends the search.
TEST(RenameTextSupportTest, CatastrophicBacktrackingEndsAsNoMatch) {
    const TextPattern pathological = TextPattern::compile("(a+)+b");
    const icu::UnicodeString text = UnicodeText::toUTF16(std::string(64, 'a'));
    // The matcher's limit counts its own steps, not time, so the answer is the same on any machine.
    const TextPattern::Scan scan = pathological.scan(text);
    EXPECT_TRUE(scan.timedOut);
    EXPECT_TRUE(scan.matches.empty());
    // matches() returns a plain bool, so giving up looks the same as finding nothing. A caller
    // that must tell them apart needs scan() and its timedOut flag.
    EXPECT_FALSE(pathological.matches(std::string(64, 'a')));
}

TEST(RenameTextSupportTest, LongLinesAreCappedAtAWordBoundary) {
    EXPECT_EQ(Support::cappedForMatching("short line"), "short line");
    std::string words;
    while (words.size() < 5000) {
        words += "word ";
    }
    const std::string capped = Support::cappedForMatching(words);
    // The text is plain ASCII, one byte per character, so the byte size can be compared with the
    // cap.
    EXPECT_LE(capped.size(), static_cast<std::size_t>(Support::kMaxLineUnits));
    EXPECT_TRUE(capped.ends_with("word")) << "the cut token is dropped";
    // A secret cut in half by the cap is dropped with the rest of its token.
    const std::string cutMail = std::string(1990, 'x') + " ana.lopez@example.com";
    // The line has 2012 characters: 1990 of filler, a blank and an address of 21. The cap falls
    // inside the address, so the whole address goes, along with the blank before it.
    EXPECT_EQ(Support::cappedForMatching(cutMail), std::string(1990, 'x'));
    // With no blank to fall back to, the entire line is one cut token and nothing is left.
    EXPECT_EQ(Support::cappedForMatching(std::string(3000, 'a')), "");
}

} // namespace
} // namespace quillory
