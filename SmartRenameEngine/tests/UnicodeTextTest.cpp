// SPDX-License-Identifier: GPL-3.0-or-later
#include "UnicodeText.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

TEST(UnicodeTextTest, IllFormedUTF8BecomesReplacementCharacters) {
    // The literals are split because a hex escape takes in every hex digit after it, including the
    // b.
    EXPECT_EQ(UnicodeText::valid("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    // An encoded lone surrogate (U+D800) is not UTF-8 either.
    const std::string surrogate = UnicodeText::valid("\xED\xA0\x80x");
    EXPECT_TRUE(surrogate.ends_with("x"));
    EXPECT_EQ(surrogate.find("\xED\xA0"), std::string::npos);
    EXPECT_EQ(UnicodeText::scalars("\xC3"), std::vector<char32_t>{U'\uFFFD'});
}

TEST(UnicodeTextTest, GraphemeClusters) {
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // ZWJ sequence
    // Four clusters: e with its combining accent, the joined family, the Chinese character, and CR
    // LF as one.
    EXPECT_EQ(UnicodeText::graphemeCount("e\xCC\x81" + family + "发\r\n"), 4U);
    EXPECT_EQ(UnicodeText::prefixGraphemes("ab" + family + "c", 3), "ab" + family);
    // After ab, three bytes are left for the 18-byte family, so the cluster is dropped whole, not
    // cut.
    EXPECT_EQ(UnicodeText::prefixWithinBytes("ab" + family, 5), "ab");
    EXPECT_EQ(UnicodeText::nfc("e\xCC\x81"), "\xC3\xA9");
}

TEST(UnicodeTextTest, CaseAndTrimming) {
    EXPECT_EQ(UnicodeText::lowercased("BILL To"), "bill to");
    EXPECT_TRUE(UnicodeText::containsCaseInsensitive("aws console", "AWS"));
    // Full case folding turns ß into ss; lowercasing alone would leave the two different.
    EXPECT_TRUE(UnicodeText::containsCaseInsensitive("STRASSE", "straße"));
    // The line feed is no blank here, so it shields the spaces before it from the trim.
    EXPECT_EQ(UnicodeText::trimmingBlanks("\t \xC2\xA0x y\xE3\x80\x80 \n"), "x y\xE3\x80\x80 \n");
    EXPECT_EQ(UnicodeText::trimmingBlanksAndNewlines("\r\n x \xE2\x80\xA8"), "x");
    EXPECT_EQ(UnicodeText::splitAtSpace("  a  b "), (std::vector<std::string>{"a", "b"}));
}

} // namespace
} // namespace quillory
