// SPDX-License-Identifier: GPL-3.0-or-later
// Turns free text into a file-name stem: reserved punctuation becomes "_", some quote marks vanish, blanks
// and line breaks become "_", invisible, control, private and unassigned characters go, letters and digits of
// every script stay, separator runs shrink to one, separators at the ends go, and the stem is cut to a number
// of characters (preferably at a word boundary) and to a number of UTF-8 bytes, so that with an extension and
// a collision suffix it always fits a Linux file name. A stem never holds "/" and never starts with ".".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillory {

struct FilenameValidator {
    FilenameValidator() = delete;

    static constexpr std::size_t maxLength = 42;
    // Byte cap on a grapheme boundary: room for ".", a 10-character extension and a "_NNN" suffix under 255.
    static constexpr std::size_t maxBytes = 200;

    // A stem of 1 to 42 characters; the language's fallback ("截图" for Chinese, else "Screenshot") when the
    // text cleans to nothing.
    [[nodiscard]] static std::string sanitize(std::string_view text, std::string_view nameLanguage);
    // At most `limit` characters and `maxBytes` bytes, possibly empty.
    [[nodiscard]] static std::string clean(std::string_view text, std::size_t limit);

    [[nodiscard]] static bool hasDisallowedScalar(std::string_view character);
    [[nodiscard]] static std::string collapseSeparators(std::string_view text);
    [[nodiscard]] static std::string trimSeparators(std::string_view text);
    // For a text longer than `limit` characters.
    [[nodiscard]] static std::string truncate(std::string_view text, std::size_t limit);
};

} // namespace quillory
