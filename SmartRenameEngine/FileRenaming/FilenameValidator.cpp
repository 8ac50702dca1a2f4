// SPDX-License-Identifier: GPL-3.0-or-later
#include "FilenameValidator.h"

#include "NameLanguage.h"
#include "UnicodeText.h"

#include <unicode/uchar.h>

#include <vector>

namespace quillory {

namespace {

// Builds a file-name stem by sorting each grapheme of the text into kept, dropped or replaced by
// "_", then tidying the separators and cutting to length. `clean` drives this: it normalizes to
// NFC, classifies, collapses, trims, and applies the character limit before the byte limit,
// trimming again after each cut. `sanitize` adds the fallback word for text that leaves nothing.
// The functions work on whole graphemes and hold no state, so a combined character is never split.
bool isSeparator(std::string_view character) { return character == "_" || character == "-" || character == "."; }

bool isReplacedByUnderscore(char32_t c) {
    switch (c) {
    case U'/': case U'\\': case U':': case U'*': case U'?': case U'"': case U'<': case U'>': case U'|':
        return true;
    default:
        return false;
    }
}

bool isDroppedQuote(char32_t c) { return c == U'\'' || c == U'\u2019' || c == U'\u2018' || c == U'`'; }

bool isKept(char32_t c) { return c == U'_' || c == U'-' || c == U'.' || c == U'&' || c == U'+'; }

} // namespace

// One such scalar anywhere is enough to condemn the whole grapheme.
bool FilenameValidator::hasDisallowedScalar(std::string_view character) {
    for (char32_t c : UnicodeText::scalars(character)) {
        switch (u_charType(static_cast<UChar32>(c))) {
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
            return true;
        default:
            break;
        }
    }
    return false;
}

std::string FilenameValidator::collapseSeparators(std::string_view text) {
    std::string out;
    std::string pending;
    std::size_t pendingCount = 0;
    const auto flush = [&] {
        // A lone separator keeps its own sign. A longer run becomes its strongest one, with "_"
        // before "-" before ".": "a._b" gives "a_b" and "a.-b" gives "a-b".
        if (pendingCount == 1) {
            out += pending;
        } else if (pendingCount > 1) {
            out += pending.find('_') != std::string::npos ? "_" : pending.find('-') != std::string::npos ? "-" : ".";
        }
        pending.clear();
        pendingCount = 0;
    };
    for (const std::string& character : UnicodeText::graphemes(text)) {
        if (isSeparator(character)) {
            pending += character;
            ++pendingCount;
        } else {
            flush();
            out += character;
        }
    }
    // Text that ends in separators still has a run waiting.
    flush();
    return out;
}

std::string FilenameValidator::trimSeparators(std::string_view text) {
    const std::vector<std::string> characters = UnicodeText::graphemes(text);
    std::size_t start = 0;
    std::size_t end = characters.size();
    while (start < end && isSeparator(characters[start])) {
        ++start;
    }
    // Comparing with `start` lets text made only of separators end as an empty string.
    while (end > start && isSeparator(characters[end - 1])) {
        --end;
    }
    std::string out;
    for (std::size_t i = start; i < end; ++i) {
        out += characters[i];
    }
    return out;
}

std::string FilenameValidator::truncate(std::string_view text, std::size_t limit) {
    const std::vector<std::string> characters = UnicodeText::graphemes(text);
    if (characters.size() <= limit) {
        return trimSeparators(text);
    }
    std::size_t keep = limit;
    const std::string& firstCut = characters[limit];
    // If the first character cut off is a separator, the cut already falls at the end of a word.
    // Otherwise only the last "_" or "-" before the limit is considered: with a limit of 42 it
    // must stand at index 25 or later, else the word is cut at 42.
    if (!isSeparator(firstCut) && limit > 0) {
        const std::size_t minimum = static_cast<std::size_t>(static_cast<double>(limit) * 0.6);
        for (std::size_t i = limit; i-- > 0;) {
            if (characters[i] == "_" || characters[i] == "-") {
                if (i >= minimum) {
                    keep = i;
                }
                break;
            }
        }
    }
    std::string kept;
    for (std::size_t i = 0; i < keep; ++i) {
        kept += characters[i];
    }
    return trimSeparators(kept);
}

std::string FilenameValidator::clean(std::string_view input, std::size_t limit) {
    const std::string text = UnicodeText::nfc(input);
    std::string built;
    built.reserve(text.size());
    for (const std::string& character : UnicodeText::graphemes(text)) {
        const char32_t first = UnicodeText::firstScalar(character);
        // The size check restricts this to bare ASCII characters; one with a combining mark
        // attached falls through to the later branches.
        if (character.size() == 1 && isReplacedByUnderscore(first)) {
            built += '_';
        } else if (UnicodeText::scalars(character).size() == 1 && isDroppedQuote(first)) {
            // dropped
        } else if (character.size() == 1 && isKept(first)) {
            // This must come before the disallowed check: a line feed is a control character and
            // would vanish, joining two words instead of separating them.
            built += character;
        } else if (UnicodeText::isLineBreak(first) || UnicodeText::isWhiteSpace(first)) {
            built += '_';
        } else if (hasDisallowedScalar(character)) {
            // dropped whole: zero-width joiners, format and control characters, surrogates, private use
        } else if (UnicodeText::isAlphabetic(first) || UnicodeText::isNumeric(first)) {
            built += character;
        } else {
            built += '_';
        }
    }
    std::string result = trimSeparators(collapseSeparators(built));
    if (UnicodeText::graphemeCount(result) > limit) {
        result = truncate(result, limit);
    }
    // The character limit doesn't bound the bytes, as one character may take several. A byte cut
    // can leave a separator at the end, hence the second trim.
    if (result.size() > maxBytes) {
        result = trimSeparators(UnicodeText::prefixWithinBytes(result, maxBytes));
    }
    return result;
}

std::string FilenameValidator::sanitize(std::string_view text, std::string_view nameLanguage) {
    std::string cleaned = clean(text, maxLength);
    if (!cleaned.empty()) {
        return cleaned;
    }
    // An unknown language code resolves to nothing, which is unequal to Chinese and so gives the
    // English word.
    return resolveNameLanguage(nameLanguage) == NameLanguage::zh ? "截图" : "Screenshot";
}

} // namespace quillory
