// SPDX-License-Identifier: GPL-3.0-or-later
#include "FilenameValidator.h"
#include "UnicodeText.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

// Pins down how arbitrary text becomes a filename stem. FilenameValidator::clean drops or replaces
// characters, collapses and trims separators, then limits the result by characters and by bytes;
// sanitize adds a fallback name when nothing is left. The tables give input and exact output,
// while the byte-limit test compares whole graphemes through UnicodeText. The separator helpers
// are also tested on their own.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// A joined sequence that must vanish as a whole: "a" + kFamily + "b" gives "ab", with no
// underscore, unlike the single symbol in the row before it.
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";

TEST(FilenameValidatorTest, CleaningTable) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Characters leave in one of two ways. Quotes and control characters are dropped and their
    // neighbours close up ("John's book" gives "Johns_book"), while slashes, brackets and the like
    // turn into a separator. A run of separators then shrinks to its first one, so "a-.-b" gives
    // "a-b".
    const Case cases[] = {
        {"Hello   World", "Hello_World"},
        {"a - b", "a_b"},
        {"2026-03", "2026-03"},
        {"2026-03 Invoice", "2026-03_Invoice"},
        {"a/b", "a_b"},
        {"a/:?b", "a_b"},
        {"a\\b|c<d>e*f\"g", "a_b_c_d_e_f_g"},
        {"John's book", "Johns_book"},
        {"\xE2\x80\x98quoted\xE2\x80\x99 `x`", "quoted_x"},
        {"R&D + more", "R&D_+_more"},
        {"a#b@c[d](e)", "a_b_c_d_e"},
        {"a-.-b", "a-b"},
        {"a...b", "a.b"},
        {"__.-hello-._", "hello"},
        {"._-", ""},
        {"hi \xF0\x9F\x98\x80", "hi"},
        {"a\xF0\x9F\x98\x80" "b", "a_b"},
        {"a" + kFamily + "b", "ab"},
        {"a\tb\nc", "a_b_c"},
        {"a\x01" "b\x7F" "c", "abc"},
        {"e\xCC\x81t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"\xE2\x80\xAE" "evil\xE2\x80\xAC.exe", "evil.exe"},  // bidi override and pop dropped
        {"a\xE2\x80\x8B" "b\xC2\xAD" "c\xEF\xBB\xBF", "abc"}, // zero-width space, soft hyphen, byte-order mark
        {"\xFF\xFE" "abc", "abc"},                              // ill-formed bytes become symbols, then separators
        {"../../etc/passwd", "etc_passwd"},
        {".hidden", "hidden"},
        {"发票 星巴克", "发票_星巴克"},
        {"\xEE\x80\x80x", "x"}, // private use
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FilenameValidator::clean(c.text, FilenameValidator::maxLength), c.expected) << c.text;
    }
}

TEST(FilenameValidatorTest, SanitizeFallsBackByLanguage) {
    // Cleaning "._-" leaves nothing, which triggers the fallback. The language tag is matched
    // without regard to case and with its subtag ignored, so "ZH-Hans" picks the Chinese name;
    // "fr" gets the English one.
    EXPECT_EQ(FilenameValidator::sanitize("._-", "en"), "Screenshot");
    EXPECT_EQ(FilenameValidator::sanitize("._-", "zh"), "截图");
    EXPECT_EQ(FilenameValidator::sanitize("._-", "ZH-Hans"), "截图");
    EXPECT_EQ(FilenameValidator::sanitize("", "fr"), "Screenshot");
    EXPECT_EQ(FilenameValidator::sanitize("Invoice", "zh"), "Invoice");
}

TEST(FilenameValidatorTest, TruncationPrefersAWordBoundary) {
    const std::string a30 = repeat("a", 30);
    struct Case {
        std::string text;
        std::string expected;
    };
    // The cut goes back to an underscore only if enough text remains. With 30 letters before it,
    // the stem ends there; with 20, the stem is cut hard at 20 + 1 + 21 = 42. The last row shows
    // that the limit counts characters, since 42 of these take 126 bytes.
    const Case cases[] = {
        {repeat("a", 42) + "_tail", repeat("a", 42)},
        {a30 + "_" + repeat("b", 20), a30},
        {repeat("a", 20) + "_" + repeat("b", 30), repeat("a", 20) + "_" + repeat("b", 21)},
        {a30 + "." + repeat("b", 20), a30 + "." + repeat("b", 11)}, // a full stop is no word boundary
        {repeat("发", 50), repeat("发", 42)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FilenameValidator::clean(c.text, 42), c.expected) << c.text;
    }
    // A zero limit yields an empty string; clean has no fallback name of its own.
    EXPECT_EQ(FilenameValidator::clean("abc", 0), "");
}

TEST(FilenameValidatorTest, StemsAreCappedInBytesOnAGraphemeBoundary) {
    // Letters carrying many combining marks: few characters, many bytes.
    const std::string heavy = "e" + repeat("\xCC\x80", 40); // 80 bytes after composition, one character
    // Ten characters in about 800 bytes: far below the limit of 42 characters, so only the byte
    // limit can shorten this text.
    const std::string text = repeat(heavy, 10);
    const std::string cleaned = FilenameValidator::clean(text, 42);
    EXPECT_FALSE(cleaned.empty());
    EXPECT_LE(cleaned.size(), FilenameValidator::maxBytes);
    const std::vector<std::string> characters = UnicodeText::graphemes(cleaned);
    // The reference is composed first because clean composes too; without nfc the first grapheme
    // would already differ in its bytes.
    const std::vector<std::string> expected = UnicodeText::graphemes(UnicodeText::nfc(text));
    // Must stop the test on failure, since the loop below indexes expected by positions in
    // characters.
    ASSERT_LE(characters.size(), expected.size());
    for (std::size_t i = 0; i < characters.size(); ++i) {
        EXPECT_EQ(characters[i], expected[i]) << "cut inside a character at " << i;
    }
}

TEST(FilenameValidatorTest, SeparatorHelpers) {
    EXPECT_EQ(FilenameValidator::collapseSeparators("a__b-.-c..d_-e"), "a_b-c.d_e");
    EXPECT_EQ(FilenameValidator::trimSeparators("-_.a.b_-"), "a.b");
    // The joiner found inside kFamily is disallowed, while a combining accent after its letter is
    // ordinary text.
    EXPECT_TRUE(FilenameValidator::hasDisallowedScalar("\xE2\x80\x8D"));
    EXPECT_FALSE(FilenameValidator::hasDisallowedScalar("e\xCC\x81"));
}

} // namespace
} // namespace quillory
