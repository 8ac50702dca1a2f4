// SPDX-License-Identifier: GPL-3.0-or-later
// The one place where the rename text code meets ICU. Names are built from recognised text that may hold
// anything (invalid UTF-8, lone surrogates, control and format characters, emoji sequences), so every text is
// decoded here with ill-formed bytes turned into U+FFFD, and "character" always means a user-perceived
// character (an extended grapheme cluster), as a reader would count it.
#pragma once

#include <unicode/unistr.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

struct UnicodeText {
    UnicodeText() = delete;

    // UTF-8 <-> UTF-16 at the boundary; ill-formed input becomes U+FFFD in both directions.
    [[nodiscard]] static icu::UnicodeString toUTF16(std::string_view utf8);
    [[nodiscard]] static std::string toUTF8(const icu::UnicodeString& text);
    // Well-formed UTF-8 (ill-formed sequences replaced).
    [[nodiscard]] static std::string valid(std::string_view utf8);

    [[nodiscard]] static std::string nfc(std::string_view utf8);

    // The text split into grapheme clusters, in order.
    [[nodiscard]] static std::vector<std::string> graphemes(std::string_view utf8);
    // UTF-16 offsets of the grapheme boundaries, from 0 to the length inclusive.
    [[nodiscard]] static std::vector<int32_t> graphemeBoundaries(const icu::UnicodeString& text);
    [[nodiscard]] static std::size_t graphemeCount(std::string_view utf8);
    [[nodiscard]] static std::string prefixGraphemes(std::string_view utf8, std::size_t count);
    // The longest grapheme-aligned prefix of at most `maxBytes` UTF-8 bytes.
    [[nodiscard]] static std::string prefixWithinBytes(std::string_view utf8, std::size_t maxBytes);

    // Code points of the text (ill-formed bytes as U+FFFD).
    [[nodiscard]] static std::vector<char32_t> scalars(std::string_view utf8);
    [[nodiscard]] static char32_t firstScalar(std::string_view utf8);

    // Character properties of one code point.
    [[nodiscard]] static bool isAlphabetic(char32_t c);
    [[nodiscard]] static bool isNumeric(char32_t c);      // has a numeric type
    [[nodiscard]] static bool isWhiteSpace(char32_t c);   // the White_Space property
    [[nodiscard]] static bool isLineBreak(char32_t c);    // U+000A-000D, U+0085, U+2028, U+2029
    [[nodiscard]] static bool isBlank(char32_t c);        // horizontal white space: tab and space separators
    [[nodiscard]] static bool isBlankOrNewline(char32_t c);

    // A character (grapheme) is a letter or a number by its first scalar.
    [[nodiscard]] static bool isLetterCharacter(std::string_view grapheme);
    [[nodiscard]] static bool isNumberCharacter(std::string_view grapheme);

    [[nodiscard]] static std::string lowercased(std::string_view utf8);
    [[nodiscard]] static std::string caseFolded(std::string_view utf8);
    [[nodiscard]] static bool containsCaseInsensitive(std::string_view haystack, std::string_view needle);

    [[nodiscard]] static std::string trimmingBlanks(std::string_view utf8);
    [[nodiscard]] static std::string trimmingBlanksAndNewlines(std::string_view utf8);

    // Splits at U+0020 only, dropping empty pieces.
    [[nodiscard]] static std::vector<std::string> splitAtSpace(std::string_view utf8);
    // Replaces every occurrence of `from` (non-empty) by `to`.
    [[nodiscard]] static std::string replacingAll(std::string_view text, std::string_view from, std::string_view to);
};

} // namespace quillory
