// SPDX-License-Identifier: GPL-3.0-or-later
// ICU calls behind UnicodeText. The grapheme iterator is costly to create, so each thread keeps one.
#include "UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>

namespace quillory {

namespace {

// Text helpers that take and return UTF-8 and lean on ICU for Unicode rules. Those that need
// clusters, case or normalization convert to UTF-16, work there and convert back, which turns
// ill-formed bytes into U+FFFD; splitting and replacing work on the bytes directly. Cluster
// functions share graphemeBoundaries, which sets its text anew on the calling thread's iterator.
// If ICU can't supply the iterator or the normalizer, that failure is remembered as null, and
// callers fall back to code points or unnormalized text.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            made.reset();
        }
        return made;
    }();
    return iterator.get();
}

// One shared instance owned by ICU; null only when ICU's data is missing.
const icu::Normalizer2* nfcNormalizer() {
    static const icu::Normalizer2* normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? instance : nullptr;
    }();
    return normalizer;
}

} // namespace

icu::UnicodeString UnicodeText::toUTF16(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string UnicodeText::toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string UnicodeText::valid(std::string_view utf8) {
    // The unsigned type matters: as a signed char, a byte of 0x80 or above would be negative and
    // pass for ASCII. Pure ASCII is well-formed already and skips the round trip.
    for (unsigned char c : utf8) {
        if (c >= 0x80) {
            return toUTF8(toUTF16(utf8));
        }
    }
    return std::string(utf8);
}

std::string UnicodeText::nfc(std::string_view utf8) {
    const icu::UnicodeString text = toUTF16(utf8);
    const icu::Normalizer2* normalizer = nfcNormalizer();
    if (normalizer == nullptr) {
        return toUTF8(text);
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString normalized = normalizer->normalize(text, status);
    // On failure the result is still well-formed, just not composed. On success "e" followed by
    // U+0301 becomes the single character U+00E9.
    return U_SUCCESS(status) ? toUTF8(normalized) : toUTF8(text);
}

// Returns offsets in UTF-16 units, from 0 up to the text's length, so n clusters give n + 1
// entries and empty text gives only 0. For "a", "e", U+0301 the result is 0, 1, 3.
std::vector<int32_t> UnicodeText::graphemeBoundaries(const icu::UnicodeString& text) {
    std::vector<int32_t> bounds;
    bounds.push_back(0);
    icu::BreakIterator* iterator = characterIterator();
    if (iterator == nullptr) { // no break data: fall back to code points
        for (int32_t i = 0; i < text.length();) {
            // Steps over a surrogate pair as one, so a boundary never falls inside it.
            i = text.moveIndex32(i, 1);
            bounds.push_back(i);
        }
        return bounds;
    }
    // Also moves the iterator back to the start, so the first next() yields the end of the first
    // cluster; offset 0 was added above.
    iterator->setText(text);
    for (int32_t b = iterator->next(); b != icu::BreakIterator::DONE; b = iterator->next()) {
        bounds.push_back(b);
    }
    if (bounds.back() != text.length()) {
        bounds.push_back(text.length());
    }
    return bounds;
}

std::vector<std::string> UnicodeText::graphemes(std::string_view utf8) {
    const icu::UnicodeString text = toUTF16(utf8);
    const std::vector<int32_t> bounds = graphemeBoundaries(text);
    std::vector<std::string> out;
    out.reserve(bounds.size());
    for (std::size_t i = 1; i < bounds.size(); ++i) {
        // The substring is a read-only alias into text, so it must be converted while text is
        // alive.
        out.push_back(toUTF8(text.tempSubStringBetween(bounds[i - 1], bounds[i])));
    }
    return out;
}

std::size_t UnicodeText::graphemeCount(std::string_view utf8) {
    // Can't underflow, since the boundaries include 0 even for empty text.
    return graphemeBoundaries(toUTF16(utf8)).size() - 1;
}

std::string UnicodeText::prefixGraphemes(std::string_view utf8, std::size_t count) {
    const icu::UnicodeString text = toUTF16(utf8);
    const std::vector<int32_t> bounds = graphemeBoundaries(text);
    // With boundaries 0, 1, 3 there are two clusters: a count of 2 returns the whole text, a count
    // of 1 cuts at offset 1.
    if (count + 1 >= bounds.size()) {
        return toUTF8(text);
    }
    return toUTF8(text.tempSubStringBetween(0, bounds[count]));
}

std::string UnicodeText::prefixWithinBytes(std::string_view utf8, std::size_t maxBytes) {
    std::string text = valid(utf8); // replacement characters can make ill-formed input longer
    if (text.size() <= maxBytes) {
        return text;
    }
    std::string out;
    for (const std::string& grapheme : graphemes(text)) {
        // Stops at the first cluster that doesn't fit, even if a later one would, so the result is
        // a true prefix without split clusters. For "abé" with a two-byte "é", a limit of 3 gives
        // "ab"; a first cluster above the limit gives an empty string.
        if (out.size() + grapheme.size() > maxBytes) {
            break;
        }
        out += grapheme;
    }
    return out;
}

std::vector<char32_t> UnicodeText::scalars(std::string_view utf8) {
    std::vector<char32_t> out;
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const int32_t length = static_cast<int32_t>(utf8.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // Advances i past at least one byte even on ill-formed input, which ends the loop, and
        // reports such input as a negative value.
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

char32_t UnicodeText::firstScalar(std::string_view utf8) {
    // Reading the first byte needs a non-empty view. A leading NUL also yields 0, so callers that
    // must tell the two apart test for emptiness themselves.
    if (utf8.empty()) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, i, static_cast<int32_t>(utf8.size()), c);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

bool UnicodeText::isAlphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool UnicodeText::isNumeric(char32_t c) {
    // Wider than decimal digits: superscripts, fractions such as ½ and Roman numeral characters
    // count too.
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool UnicodeText::isWhiteSpace(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool UnicodeText::isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool UnicodeText::isBlank(char32_t c) {
    // The tab is a control character, not a space separator, so it needs its own test. The
    // no-break space is a separator and counts as blank.
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool UnicodeText::isBlankOrNewline(char32_t c) {
    return isBlank(c) || isLineBreak(c) || u_charType(static_cast<UChar32>(c)) == U_LINE_SEPARATOR ||
           u_charType(static_cast<UChar32>(c)) == U_PARAGRAPH_SEPARATOR;
}

bool UnicodeText::isLetterCharacter(std::string_view grapheme) {
    // The first scalar decides for the whole cluster, so a letter with combining accents after it
    // is still a letter.
    return !grapheme.empty() && isAlphabetic(firstScalar(grapheme));
}

bool UnicodeText::isNumberCharacter(std::string_view grapheme) {
    return !grapheme.empty() && isNumeric(firstScalar(grapheme));
}

std::string UnicodeText::lowercased(std::string_view utf8) {
    icu::UnicodeString text = toUTF16(utf8);
    // The root locale keeps the result independent of the user's language; Turkish rules would
    // turn "I" into a dotless i.
    text.toLower(icu::Locale::getRoot());
    return toUTF8(text);
}

std::string UnicodeText::caseFolded(std::string_view utf8) {
    icu::UnicodeString text = toUTF16(utf8);
    // Full folding can change the length: "Straße" becomes "strasse" and so matches "STRASSE".
    text.foldCase(U_FOLD_CASE_DEFAULT);
    return toUTF8(text);
}

bool UnicodeText::containsCaseInsensitive(std::string_view haystack, std::string_view needle) {
    // An empty needle is found in every haystack. Neither side is normalized, so a composed "é"
    // doesn't match "e" with a combining accent.
    return caseFolded(haystack).find(caseFolded(needle)) != std::string::npos;
}

namespace {

// Narrows a range from both ends by whole code points, so the predicate sees full characters, not
// surrogate halves. If everything is trimmed, start meets end and the result is empty.
template <class Predicate>
std::string trimmed(std::string_view utf8, Predicate shouldTrim) {
    const icu::UnicodeString text = UnicodeText::toUTF16(utf8);
    int32_t start = 0;
    int32_t end = text.length();
    while (start < end && shouldTrim(static_cast<char32_t>(text.char32At(start)))) {
        start = text.moveIndex32(start, 1);
    }
    while (end > start) {
        const int32_t previous = text.moveIndex32(end, -1);
        if (!shouldTrim(static_cast<char32_t>(text.char32At(previous)))) {
            break;
        }
        end = previous;
    }
    return UnicodeText::toUTF8(text.tempSubStringBetween(start, end));
}

} // namespace

std::string UnicodeText::trimmingBlanks(std::string_view utf8) { return trimmed(utf8, isBlank); }

std::string UnicodeText::trimmingBlanksAndNewlines(std::string_view utf8) { return trimmed(utf8, isBlankOrNewline); }

std::vector<std::string> UnicodeText::splitAtSpace(std::string_view utf8) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= utf8.size()) {
        std::size_t end = utf8.find(' ', start);
        if (end == std::string_view::npos) {
            end = utf8.size();
        }
        // Skips the empty pieces that leading, trailing or doubled spaces would give: "a  b "
        // yields "a" and "b".
        if (end > start) {
            pieces.emplace_back(utf8.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

std::string UnicodeText::replacingAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    // An empty pattern matches at every position without moving start forward, so the loop below
    // would never end.
    if (from.empty()) {
        return std::string(text);
    }
    std::size_t start = 0;
    for (std::size_t found = text.find(from); found != std::string_view::npos; found = text.find(from, start)) {
        out.append(text.substr(start, found - start));
        out.append(to);
        // Searching resumes behind the match in the source, so inserted text isn't scanned again:
        // replacing "aa" by "b" in "aaa" gives "ba".
        start = found + from.size();
    }
    out.append(text.substr(start));
    return out;
}

} // namespace quillory
