// SPDX-License-Identifier: GPL-3.0-or-later
#include "FilenameModelReply.h"

#include "DeterministicOCRFilenameBuilder.h"
#include "FilenameValidator.h"
#include "RenameTextSupport.h"
#include "TextPattern.h"
#include "UnicodeText.h"

#include <vector>

namespace quillory {

namespace {

// Quotes, brackets and the blank that models put around a name.
constexpr std::u32string_view kWrappingCharacters = U"\"'`*\u201C\u201D\u2018\u2019\u300C\u300D\u300E\u300F<>[]() ";

// Works on code points, so a multi-byte quote is removed whole. Only the ends are trimmed: "a [b]
// c" in quotes keeps its inner brackets, and a text made up of wrapping characters becomes empty.
std::string trimWrapping(std::string_view text) {
    const std::vector<char32_t> scalars = UnicodeText::scalars(text);
    std::size_t start = 0;
    std::size_t end = scalars.size();
    const auto wraps = [](char32_t c) { return kWrappingCharacters.find(c) != std::u32string_view::npos; };
    while (start < end && wraps(scalars[start])) {
        ++start;
    }
    while (end > start && wraps(scalars[end - 1])) {
        --end;
    }
    icu::UnicodeString out;
    for (std::size_t i = start; i < end; ++i) {
        out.append(static_cast<UChar32>(scalars[i]));
    }
    return UnicodeText::toUTF8(out);
}

const TextPattern& codeFencePattern() {
    static const TextPattern pattern = TextPattern::compile("```[A-Za-z]*");
    return pattern;
}

const TextPattern& answerLabelPattern() {
    static const TextPattern pattern =
        TextPattern::compile(R"(^\s*(?:file\s*name|filename|stem|name|answer)\s*[:：]\s*)", true);
    return pattern;
}

// Matches at the end only and takes one extension: "a.pdf.txt" becomes "a.pdf".
const TextPattern& fileExtensionPattern() {
    static const TextPattern pattern =
        TextPattern::compile(R"(\.(?:png|jpe?g|heic|heif|webp|gif|tiff?|bmp|pdf|txt)\s*$)", true);
    return pattern;
}

// Drops the model's own date, since ours is put in front: "202612_AWS" becomes "AWS". The
// lookahead keeps "2026123" whole, as its digits run on past the month.
const TextPattern& leadingYearMonthPattern() {
    static const TextPattern pattern = TextPattern::compile(R"(^\s*(?:19|20)\d{2}[\-_./]?(?:0[1-9]|1[0-2])(?!\d)[\-_./ ]*)");
    return pattern;
}

} // namespace

std::optional<std::string> FilenameModelReply::cleanModelResponse(std::string_view reply, std::string_view datePrefix,
                                                                   NameLanguage language) {
    const std::string unfenced =
        codeFencePattern().replacingMatches(RenameTextSupport::cappedForMatching(reply), "");

    // The first non-empty line, trimmed of blanks.
    std::string line;
    {
        const icu::UnicodeString text = UnicodeText::toUTF16(unfenced);
        int32_t start = 0;
        // The index runs up to the length itself so that a last line without a line break is still
        // taken. Blank lines trim to empty and the search goes on, as with the one left where an
        // opening fence stood.
        for (int32_t i = 0; i <= text.length() && line.empty(); ++i) {
            if (i == text.length() || UnicodeText::isLineBreak(static_cast<char32_t>(text.charAt(i)))) {
                if (i > start) {
                    line = UnicodeText::trimmingBlanks(UnicodeText::toUTF8(text.tempSubStringBetween(start, i)));
                }
                start = i + 1;
            }
        }
    }
    if (line.empty()) {
        return std::nullopt;
    }

    // A sentence instead of a name.
    if (line.find('_') == std::string::npos) {
        std::size_t words = 0;
        bool inWord = false;
        for (char32_t c : UnicodeText::scalars(line)) {
            const bool space = UnicodeText::isWhiteSpace(c);
            words += (!space && !inWord) ? 1 : 0;
            inWord = !space;
        }
        if (words > 3) {
            return std::nullopt;
        }
    }

    // The order matters. The label must go before the quotes behind it can be trimmed, and a
    // closing quote would hide the extension from its end-anchored pattern. The second trim
    // catches quotes that stood before the extension. The date goes last because its pattern needs
    // it at the start.
    std::string name = answerLabelPattern().replacingMatches(line, "");
    name = trimWrapping(name);
    name = fileExtensionPattern().replacingMatches(name, "");
    name = trimWrapping(name);
    name = leadingYearMonthPattern().replacingMatches(name, "");

    // Only the model's part is scrubbed; our own date prefix is joined on afterwards.
    const std::string body = FilenameValidator::clean(DeterministicOCRFilenameBuilder::scrubName(name),
                                                      FilenameValidator::maxLength);
    if (RenameTextSupport::letterCounts(body).letters() < 2) {
        return std::nullopt;
    }
    if (language == NameLanguage::zh && !RenameTextSupport::containsHan(body)) {
        return std::nullopt;
    }
    // Joining can exceed the limit again, hence the second cleaning. With the prefix "2026-12",
    // seven characters, the result needs more than eight, so something must be left after the
    // underscore.
    std::string full = FilenameValidator::clean(std::string(datePrefix) + "_" + body, FilenameValidator::maxLength);
    if (UnicodeText::graphemeCount(full) > UnicodeText::graphemeCount(datePrefix) + 1) {
        return full;
    }
    return std::nullopt;
}

} // namespace quillory
