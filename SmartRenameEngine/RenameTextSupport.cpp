// SPDX-License-Identifier: GPL-3.0-or-later
// The patterns are ICU syntax exactly as the rest of the rename code expects them; each lives in a
// function-local static, so it is compiled once, on first use, safely from any thread.
#include "RenameTextSupport.h"

#include "InputOrigins.h"
#include "RenameVocabulary.h"
#include "UnicodeText.h"

#include <unicode/gregocal.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>

namespace quillory {

// Supplies the text tests, compiled patterns, word lists and dates that the rename code works
// with. Word lists from RenameVocabulary go through longestFirst and keywordPattern, which join
// them into one escaped alternation bordered by non-letters; Chinese words, written without
// blanks, are kept as lists for substring search instead. Patterns and lists are built on first
// use and handed out by reference to shared statics. Dates come from the file, or from the
// original behind a worker's copy, and end as a year and month in a time zone.
std::string RenameTextSupport::cappedForMatching(std::string_view utf8, int32_t maxUnits) {
    const icu::UnicodeString text = UnicodeText::toUTF16(utf8);
    if (text.length() <= maxUnits) {
        return UnicodeText::toUTF8(text);
    }
    int32_t cut = -1;
    // Walks back from the limit, counted in UTF-16 units, to a white space so that no word is
    // split: with a limit of 8, "hello big world" is cut at index 5 and leaves "hello". Starting
    // at the limit itself keeps a word that ends exactly there.
    for (int32_t i = std::min(maxUnits, text.length() - 1); i > 0; --i) {
        if (UnicodeText::isWhiteSpace(static_cast<char32_t>(text.charAt(i)))) {
            cut = i;
            break;
        }
    }
    // An unbroken run longer than the limit gives an empty string, not a piece of a word.
    if (cut <= 0) {
        return {};
    }
    return UnicodeText::toUTF8(text.tempSubStringBetween(0, cut));
}

std::string RenameTextSupport::escapedPattern(std::string_view word) {
    std::string out;
    out.reserve(word.size() * 2);
    for (char c : word) {
        // A backslash makes ASCII punctuation literal but can give a letter a special meaning, so
        // only punctuation gets one: "C++" becomes "C\+\+". The cast is needed because ispunct is
        // undefined for negative values, which bytes beyond ASCII have where char is signed.
        if (std::ispunct(static_cast<unsigned char>(c)) != 0) {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

std::vector<std::string> RenameTextSupport::longestFirst(std::vector<std::string> words) {
    std::vector<std::pair<std::size_t, std::string>> sized;
    sized.reserve(words.size());
    for (std::string& word : words) {
        // std::move is only a cast here; the string moves inside emplace_back, after its length
        // has been counted, so the order of the arguments doesn't matter.
        sized.emplace_back(UnicodeText::graphemeCount(word), std::move(word));
    }
    // Stable, so words of equal length keep their order in the list.
    std::stable_sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> out;
    out.reserve(sized.size());
    for (auto& entry : sized) {
        out.push_back(std::move(entry.second));
    }
    return out;
}

std::optional<TextPattern> RenameTextSupport::keywordPattern(const std::vector<std::string>& words,
                                                             bool caseInsensitive) {
    // An empty alternation would match the empty string, so no words means no pattern. Callers
    // that dereference the result directly depend on a list that isn't empty.
    if (words.empty()) {
        return std::nullopt;
    }
    std::string joined;
    // An alternation takes the first alternative that fits, not the longest: with "credit" before
    // "credit note", the match would end after "credit".
    for (const std::string& word : longestFirst(words)) {
        if (!joined.empty()) {
            joined.push_back('|');
        }
        joined += escapedPattern(word);
    }
    // Only Latin letters count as borders: "bill" is not found in "billing", but it is in "bill2"
    // and between Han characters.
    return TextPattern::compile("(?<![A-Za-z])(?:" + joined + ")(?![A-Za-z])", caseInsensitive);
}

const TextPattern& RenameTextSupport::errorTypePattern() {
    // Group 1 is the type name. Something must precede the suffix, so "TypeError" matches and a
    // bare "Error" doesn't.
    static const TextPattern pattern =
        TextPattern::compile(R"((?<![A-Za-z0-9])([A-Z][A-Za-z0-9]*(?:Error|Exception))(?![A-Za-z0-9]))");
    return pattern;
}

const TextPattern& RenameTextSupport::urlPattern() {
    static const TextPattern pattern = TextPattern::compile(
        R"((?:https?://|www\.)\S+|(?<![A-Za-z0-9@.\-])[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)*\.(?:com|org|net|io|dev|app|ai|co|cn|gov|edu|me)(?:/\S*)?(?![A-Za-z0-9]))",
        true, {.needsDigit = false, .needsAnyOf = {u".", u"://"}});
    return pattern;
}

const TextPattern& RenameTextSupport::codeLinePattern() {
    // A line counts as code by its first keyword, by a brace or semicolon at its end, or by an
    // operator or lower-case tag anywhere. The word border after the keywords keeps "format" from
    // passing as "for".
    static const TextPattern pattern = TextPattern::compile(
        R"(^\s*(?:import|from|func|def|class|struct|enum|protocol|extension|let|var|const|public|private|internal|return|if|else|for|while|switch|case|guard|try|catch|throw|#include|#import|package|fn|function|interface|export|async|await|@[A-Za-z]+)\b|[{};]\s*$|=>|->|==|!=|::|\(\)|</?[a-z]+>)");
    return pattern;
}

const TextPattern& RenameTextSupport::sourceFilePattern() {
    // Group 1 is the base name, group 2 the extension. Although "c" is listed before "cpp",
    // "main.cpp" gives "cpp", because the closing lookahead refuses "c" with a letter after it.
    static const TextPattern pattern = TextPattern::compile(
        R"((?<![A-Za-z0-9_\-])([A-Za-z0-9_\-]+)\.(swift|py|js|jsx|ts|tsx|go|rs|java|kt|c|cc|cpp|h|hpp|m|mm|rb|php|cs|json|ya?ml|toml|md|html|css|scss|sh|sql|vue|svelte)(?![A-Za-z0-9]))");
    return pattern;
}

const TextPattern& RenameTextSupport::declarationPattern() {
    // Group 1 is the declared name: "def parse_args(" gives "parse_args".
    static const TextPattern pattern =
        TextPattern::compile(R"((?:func|def|class|struct|enum|protocol|interface|function|fn)\s+([A-Za-z_][A-Za-z0-9_]*))");
    return pattern;
}

const TextPattern& RenameTextSupport::sentencePattern() {
    // Finds a stop inside the text, with more following it. Latin text needs a lower-case letter
    // before the stop and a blank and a letter after it, so "file.txt" doesn't count; Chinese text
    // needs no blank.
    static const TextPattern pattern =
        TextPattern::compile(R"(\p{Ll}[.!?;](?:\s+\p{L}|\p{Han})|\p{Han}[.!?;。！？；，]\s*\S)");
    return pattern;
}

const TextPattern& RenameTextSupport::disallowedCharacterPattern() {
    // Combining marks are allowed beside letters, so a decomposed accent isn't cut from its base
    // letter.
    static const TextPattern pattern = TextPattern::compile(R"([^\p{L}\p{M}\p{N}\s\-&+.])");
    return pattern;
}

const TextPattern& RenameTextSupport::whitespaceRunPattern() {
    static const TextPattern pattern = TextPattern::compile(R"(\s+)");
    return pattern;
}

const TextPattern& RenameTextSupport::headingNumberPattern() {
    // Digits may follow the word directly, but a Roman numeral or single letter needs a blank:
    // "sect.4" and "part iv" match, "partial" doesn't.
    static const TextPattern pattern = TextPattern::compile(
        R"((?<![\p{L}\p{N}])(?:chapter|chap\.|section|sect\.|part|appendix)(?:\s*\d+(?:\.\d+)*|\s+(?:[ivxlc]+|[a-z]))(?![\p{L}\p{N}])|§\s*\d+(?:\.\d+)*|第\s*[0-9一二三四五六七八九十百零〇]+\s*[章节篇部])",
        true);
    return pattern;
}

namespace {

// The labels of a document's own number; a number alone never makes one ("Order 3 items" has none).
constexpr std::string_view kIdentifierLabel =
    R"((?:invoice|order|receipt|credit\s+note|delivery\s+note)\s*(?:number|no\.?|nr\.?|num\.?|id|#)?)";
constexpr std::string_view kChineseIdentifierLabel = R"((?:发票号码|订单号|订单编号))";
// 3 to 24 letters, digits and inner "-", "/" or ".", at least one of them a digit.
constexpr std::string_view kIdentifierValue =
    R"(((?=[A-Za-z0-9\-/.]*\d)[A-Za-z0-9](?:[A-Za-z0-9]|[\-/.](?=[A-Za-z0-9])){2,23}))";

} // namespace

const TextPattern& RenameTextSupport::documentIdentifierPattern() {
    // The label parts capture nothing, so group 1 is the number: "Invoice No. INV-2024/07" gives
    // "INV-2024/07". "Invoice total" gives nothing, because the value must contain a digit.
    static const TextPattern pattern =
        TextPattern::compile("(?<![\\p{L}\\p{N}])(?:" + std::string(kIdentifierLabel) + "\\s*[:\\uFF1A#]?|" +
                                 std::string(kChineseIdentifierLabel) + "\\s*[:\\uFF1A]?)\\s*#?" +
                                 std::string(kIdentifierValue) + "(?![\\p{L}\\p{N}\\-/])",
                             true, {.needsDigit = true, .needsAnyOf = {}});
    return pattern;
}

const TextPattern& RenameTextSupport::documentIdentifierLabelPattern() {
    // For a label alone on its line, with the number elsewhere. Such a line may hold no digit, so
    // no digit prefilter is set.
    static const TextPattern pattern =
        TextPattern::compile("^\\s*(?:" + std::string(kIdentifierLabel) + "|" +
                                 std::string(kChineseIdentifierLabel) + ")\\s*[:\\uFF1A]?\\s*$",
                             true);
    return pattern;
}

const TextPattern& RenameTextSupport::documentIdentifierValuePattern() {
    // The counterpart of the label pattern: the whole line must be the number, so "#A-1024" gives
    // "A-1024" in group 1 and "2 items" gives nothing.
    static const TextPattern pattern = TextPattern::compile(
        "^\\s*#?" + std::string(kIdentifierValue) + "\\s*$", false, {.needsDigit = true, .needsAnyOf = {}});
    return pattern;
}

const std::vector<TextPattern>& RenameTextSupport::noisePatterns() {
    const TextPattern::Prefilter kNeedsDigit{.needsDigit = true, .needsAnyOf = {}};
    // The digit prefilter may be set only where each alternative requires a digit. Month names and
    // Chinese capital amounts can match without one ("May"), so they go without it. The identifier
    // pattern takes "INV-2024-001" but leaves "well-known"; the last pattern takes "1,234.50",
    // "2024" and "42%" but leaves a plain "42".
    static const std::vector<TextPattern> patterns{
        urlPattern(),
        // identifier-like token: a whole non-blank, non-Han run with a "-", "_", "/" or "#" and three digits
        TextPattern::compile(R"((?<![^\s\p{Han}])(?=[^\s\p{Han}]*[\-_/#])(?=(?:[^\s\p{Han}]*?\d){3})[^\s\p{Han}]+)", false,
                             kNeedsDigit),
        TextPattern::compile(R"((?<![A-Za-z])(?:page|p\.)\s*\d+(?:\s*(?:of|/)\s*\d+)?(?!\d))", true, kNeedsDigit),
        TextPattern::compile(R"(第\s*\d+\s*页(?:\s*[/／]?\s*共\s*\d+\s*页)?|共\s*\d+\s*页)", false, kNeedsDigit),
        TextPattern::compile(R"((?<!\d)\d{1,2}[:：]\d{2}(?:[:：]\d{2})?(?:\s?[AaPp]\.?[Mm]\.?)?(?!\d))", false, kNeedsDigit),
        TextPattern::compile(
            R"((?<!\d)\d{4}[\-/.]\d{1,2}(?:[\-/.]\d{1,2})?(?!\d)|(?<!\d)\d{1,2}[\-/.]\d{1,2}[\-/.]\d{2,4}(?!\d))", false,
            kNeedsDigit),
        TextPattern::compile(
            R"((?<![A-Za-z])(?:\d{1,2}\s+)?(?:jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|jun(?:e)?|jul(?:y)?|aug(?:ust)?|sep(?:t(?:ember)?)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)\.?(?:\s+\d{1,2}(?:st|nd|rd|th)?)?,?(?:\s+\d{4})?(?![A-Za-z]))",
            true),
        TextPattern::compile(R"((?:\d{2,4}\s*年\s*)?\d{1,2}\s*月(?:\s*\d{1,2}\s*[日号])?)", false, kNeedsDigit),
        TextPattern::compile(
            R"([$¥￥€£]\s?\d[\d,]*(?:\.\d+)?|\d[\d,]*(?:\.\d+)?\s?(?:USD|RMB|CNY|EUR|GBP|HKD|JPY)(?![A-Za-z])|(?<![A-Za-z])(?:USD|RMB|CNY|EUR)\s?\d[\d,]*(?:\.\d+)?)",
            false, kNeedsDigit),
        TextPattern::compile(R"(\d[\d,]*(?:\.\d+)?\s*(?:元|万元|人民币))", false, kNeedsDigit),
        TextPattern::compile(R"([零壹贰叁肆伍陆柒捌玖拾佰仟万亿元圆角分整]{4,})"),
        TextPattern::compile(
            R"((?<![A-Za-z0-9])\d+(?:[.,]\d+)+%?(?![A-Za-z0-9])|(?<![A-Za-z0-9])\d{3,}%?(?![A-Za-z0-9])|(?<![A-Za-z0-9])\d+%)",
            false, kNeedsDigit),
    };
    return patterns;
}

const std::vector<RenameTextSupport::CompiledCategory>& RenameTextSupport::compiledCategories() {
    static const std::vector<CompiledCategory> categories = [] {
        std::vector<CompiledCategory> out;
        for (const RenameVocabulary::CategoryKeywords& entry : RenameVocabulary::categoryKeywords()) {
            // A category without English words gets an empty optional here, so its pattern has to
            // be tested before use.
            out.push_back({entry.category, keywordPattern(entry.english, true), longestFirst(entry.chinese)});
        }
        return out;
    }();
    return categories;
}

const RenameTextSupport::CompiledCategory* RenameTextSupport::compiledCategory(RenameCategory category) {
    for (const CompiledCategory& entry : compiledCategories()) {
        if (entry.category == category) {
            return &entry;
        }
    }
    // Null means the vocabulary has no entry for this category. A pointer returned above leads
    // into the static list and stays valid.
    return nullptr;
}

namespace {

// As an integer parse accepts it: an optional sign and decimal digits.
bool isWholeNumber(std::string_view text) {
    // At most one sign is removed; a sign alone leaves nothing and is refused below.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    // Up to 18 digits fit a signed 64-bit integer whatever their value.
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isSubstringBrand(const std::string& brand) {
    // Letter borders suit neither Han text nor bare digits, so such brands are searched as
    // substrings. brandPattern takes the brands this refuses and substringBrands those it accepts,
    // so each brand lands in exactly one of them.
    return RenameTextSupport::containsHan(brand) || isWholeNumber(brand);
}

} // namespace

bool RenameTextSupport::namesACompany(std::string_view text) {
    static const auto forms = [] {
        std::pair<std::vector<std::string>, std::vector<std::string>> split; // Latin, Chinese
        for (const std::string& form : RenameVocabulary::companyLegalForms()) {
            (containsHan(form) ? split.second : split.first).push_back(form);
        }
        return split;
    }();
    // Case counts, and the borders would keep a form "Inc" from being found in "Incoming". The
    // dereference needs at least one Latin form in the vocabulary.
    static const TextPattern latin = *keywordPattern(forms.first, false);
    return latin.matches(text) ||
           std::any_of(forms.second.begin(), forms.second.end(),
                       [&](const std::string& form) { return text.find(form) != std::string_view::npos; });
}

const TextPattern& RenameTextSupport::brandPattern() {
    static const TextPattern pattern = [] {
        std::vector<std::string> wordBrands;
        for (const std::string& brand : RenameVocabulary::brands()) {
            if (!isSubstringBrand(brand)) {
                wordBrands.push_back(brand);
            }
        }
        // Matched with case, so a brand "Apple" would not be found in "apple pie".
        return *keywordPattern(wordBrands, false);
    }();
    return pattern;
}

const std::vector<std::string>& RenameTextSupport::substringBrands() {
    static const std::vector<std::string> brands = [] {
        std::vector<std::string> out;
        for (const std::string& brand : RenameVocabulary::brands()) {
            if (isSubstringBrand(brand)) {
                out.push_back(brand);
            }
        }
        return out;
    }();
    return brands;
}

const TextPattern& RenameTextSupport::titleStopWordPattern() {
    static const TextPattern pattern = *keywordPattern(RenameVocabulary::titleStopWords(), true);
    return pattern;
}

const std::vector<std::string>& RenameTextSupport::chineseTitleStopWordsLongestFirst() {
    // Longest first lets a caller going through the list meet a word before any shorter one
    // contained in it.
    static const std::vector<std::string> words = longestFirst(RenameVocabulary::chineseTitleStopWords());
    return words;
}

const TextPattern& RenameTextSupport::menuBarWordPattern() {
    // Unlike the title stop words, these match only in their listed case.
    static const TextPattern pattern = *keywordPattern(RenameVocabulary::menuBarWords(), false);
    return pattern;
}

bool RenameTextSupport::isHan(char32_t c) {
    // Covers the main block of ideographs, Extension A, the compatibility ideographs and Extension
    // B. Kana, Hangul and Chinese punctuation such as "，" are outside.
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x2A6DF);
}

bool RenameTextSupport::containsHan(std::string_view text) {
    for (char32_t c : UnicodeText::scalars(text)) {
        if (isHan(c)) {
            return true;
        }
    }
    return false;
}

RenameTextSupport::LetterCounts RenameTextSupport::letterCounts(std::string_view text) {
    LetterCounts counts;
    for (char32_t c : UnicodeText::scalars(text)) {
        // Digits, punctuation and accented letters count for neither side: "A4 咖啡" gives one Latin
        // letter and two Han.
        if (isHan(c)) {
            ++counts.han;
        } else if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) {
            ++counts.latin;
        }
    }
    return counts;
}

Date RenameTextSupport::fileDate(const std::filesystem::path& path) {
    struct statx info {};
    // In the engine worker, a copy of an input has the dates of the user's file.
    const auto origin = InputOrigins::of(path);
    if (origin) {
        info = origin->facts;
    }
    // A known origin replaces the statx call, so the copy's own dates are never read. Otherwise
    // the flags of 0 follow a symbolic link to its target.
    if (origin || ::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) == 0) {
        const auto toDate = [](const struct statx_timestamp& stamp) {
            return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(stamp.tv_sec) +
                                                                   std::chrono::nanoseconds(stamp.tv_nsec)));
        };
        // Not every file system records a creation time, so the mask must be tested before the
        // field is used; the modification time comes second.
        if ((info.stx_mask & STATX_BTIME) != 0) {
            return toDate(info.stx_btime);
        }
        if ((info.stx_mask & STATX_MTIME) != 0) {
            return toDate(info.stx_mtime);
        }
    }
    // Reached when statx fails or delivers neither date; the caller still gets a usable one.
    return std::chrono::system_clock::now();
}

std::string RenameTextSupport::datePrefix(Date date, const icu::TimeZone& zone) {
    int32_t year = 1970;
    int32_t month = 1;
    UErrorCode status = U_ZERO_ERROR;
    // The zone can decide the month: 23:30 UTC on 31 January is already February one hour further
    // east.
    icu::GregorianCalendar calendar(zone, status);
    if (U_SUCCESS(status)) {
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
        calendar.setTime(static_cast<UDate>(millis), status);
        const int32_t y = calendar.get(UCAL_YEAR, status);
        const int32_t m = calendar.get(UCAL_MONTH, status);
        // ICU calls do nothing once the status holds a failure, so one test covers the three calls
        // above. Year and month change together or stay at 1970-01.
        if (U_SUCCESS(status)) {
            year = y;
            // ICU counts months from 0 for January.
            month = m + 1;
        }
    }
    // Room for any two int32 values: at most 11 + 1 + 11 characters and the terminator.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d", year, month);
    return buffer;
}

std::string RenameTextSupport::datePrefix(Date date) {
    // createDefault hands over ownership, hence the unique_ptr; the GMT zone below belongs to ICU
    // and must not be deleted.
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    if (!zone) {
        return datePrefix(date, *icu::TimeZone::getGMT());
    }
    return datePrefix(date, *zone);
}

} // namespace quillory
