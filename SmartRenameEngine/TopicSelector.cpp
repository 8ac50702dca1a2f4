// SPDX-License-Identifier: GPL-3.0-or-later
#include "TopicSelector.h"

#include "LabelFields.h"
#include "RenameTextSupport.h"
#include "RenameVocabulary.h"
#include "UnicodeText.h"

#include <algorithm>

namespace quillory {

// Picks the words that name a page from its recognised lines. Code and error pages first try their
// own patterns; failing that, and for other categories, each title source is cleaned, scored by
// relative prominence times a set of factors, and the best one is shortened. A brand may then be
// put in front and a document number kept beside the title. The state is local to each call, and
// results depend on the order of the lines, which the heading and number searches take as reading
// order. The pointers returned here refer to the caller's vector, which must outlive them; equally
// prominent lines keep their order.
std::vector<const OCRTextLine*> TopicSelector::byProminence(const std::vector<OCRTextLine>& lines) {
    std::vector<const OCRTextLine*> ordered;
    ordered.reserve(lines.size());
    for (const OCRTextLine& line : lines) {
        ordered.push_back(&line);
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const OCRTextLine* a, const OCRTextLine* b) {
        return a->prominence > b->prominence;
    });
    return ordered;
}

// The two patterns run in separate passes, so a source file name on the least prominent line still
// wins over a declaration on the most prominent one.
std::optional<std::string> TopicSelector::codeTopic(const std::vector<OCRTextLine>& lines) {
    const std::vector<const OCRTextLine*> ordered = byProminence(lines);
    for (const OCRTextLine* line : ordered) {
        if (auto match = RenameTextSupport::sourceFilePattern().firstMatch(line->text)) {
            if (match->groups.size() >= 2 && match->groups[0] && match->groups[1]) {
                return *match->groups[0] + " " + *match->groups[1];
            }
        }
    }
    for (const OCRTextLine* line : ordered) {
        if (auto match = RenameTextSupport::declarationPattern().firstMatch(line->text)) {
            if (!match->groups.empty() && match->groups[0]) {
                return *match->groups[0];
            }
        }
    }
    return std::nullopt;
}

// The most prominent line that names an error type decides the result. Its name is followed by the
// first telling word of the detail, or stands alone when no word qualifies; later lines are then
// not tried.
std::optional<std::string> TopicSelector::errorTopic(const std::vector<OCRTextLine>& lines) {
    for (const OCRTextLine* line : byProminence(lines)) {
        const auto match = RenameTextSupport::errorTypePattern().firstMatch(line->text);
        if (!match || match->groups.empty() || !match->groups[0]) {
            continue;
        }
        const std::string& name = *match->groups[0];
        const std::string_view text = line->text;
        const std::size_t at = text.find(name);
        std::string_view rest =
            at == std::string_view::npos ? std::string_view() : text.substr(at + name.size());
        const std::size_t ascii = rest.find(':');
        const std::size_t wide = rest.find("：");
        // npos is the largest size_t, so the minimum is the earlier colon, or the only one
        // present. It stays npos when the line has neither, and the detail is then everything
        // after the name.
        const std::size_t colon = std::min(ascii, wide);
        if (colon != std::string_view::npos) {
            // The full-width colon takes three bytes in UTF-8, the ASCII one a single byte;
            // removing the wrong number would leave a broken character at the start.
            rest.remove_prefix(colon + (colon == ascii ? 1 : std::string_view("：").size()));
        }
        std::vector<std::string> words;
        std::string word;
        for (const std::string& character : UnicodeText::graphemes(rest)) {
            // Underscore and dollar count as word characters, so an identifier such as user_id
            // stays one word instead of falling into two.
            if (character == "_" || character == "$" || UnicodeText::isLetterCharacter(character) ||
                UnicodeText::isNumberCharacter(character)) {
                word += character;
            } else if (!word.empty()) {
                words.push_back(std::move(word));
                // A moved-from string has no specified content, so it is cleared before the next
                // word is gathered.
                word.clear();
            }
        }
        if (!word.empty()) {
            words.push_back(std::move(word));
        }
        const auto& stopWords = RenameVocabulary::errorDetailStopWords();
        for (const std::string& candidate : words) {
            // A number such as 404 fails for lack of letters, and a short word such as "id" fails
            // on length. Stop words are compared in lower case, so the candidate keeps its own
            // spelling in the result.
            if (UnicodeText::graphemeCount(candidate) >= 3 &&
                RenameTextSupport::letterCounts(candidate).letters() >= 2 &&
                std::find(stopWords.begin(), stopWords.end(), UnicodeText::lowercased(candidate)) ==
                    stopWords.end()) {
                return name + " " + candidate;
            }
        }
        return name;
    }
    return std::nullopt;
}

// Strips whatever doesn't help to name the page: heading numbers, noise, the category's own
// keywords, stop words and disallowed characters. Each match becomes a blank rather than nothing,
// so that the words on either side don't fuse. The result may be empty.
std::string TopicSelector::cleanTopic(std::string_view input, RenameCategory category) {
    // The pattern passes up to the category keywords work on one UTF-16 string, which spares a
    // conversion to and from UTF-8 for each pattern.
    icu::UnicodeString text = UnicodeText::toUTF16(input);
    const icu::UnicodeString blank(u" ");
    // Chapter and section numbers go first, before the number patterns take the number and leave the word.
    text = RenameTextSupport::headingNumberPattern().replacingMatchesUTF16(text, blank);
    for (const TextPattern& noise : RenameTextSupport::noisePatterns()) {
        text = noise.replacingMatchesUTF16(text, blank);
    }
    std::string result;
    if (const auto* compiled = RenameTextSupport::compiledCategory(category)) {
        if (compiled->english) {
            text = compiled->english->replacingMatchesUTF16(text, blank);
        }
        result = UnicodeText::toUTF8(text);
        for (const std::string& keyword : compiled->chinese) {
            result = UnicodeText::replacingAll(result, keyword, " ");
        }
    } else {
        result = UnicodeText::toUTF8(text);
    }
    // Longest first, because a short stop word contained in a longer one would otherwise break it
    // up and leave its remainder in the title.
    for (const std::string& stopWord : RenameTextSupport::chineseTitleStopWordsLongestFirst()) {
        result = UnicodeText::replacingAll(result, stopWord, " ");
    }
    result = RenameTextSupport::titleStopWordPattern().replacingMatches(result, " ");
    result = RenameTextSupport::disallowedCharacterPattern().replacingMatches(result, " ");
    result = RenameTextSupport::whitespaceRunPattern().replacingMatches(result, " ");
    // Beside Chinese words, a lone one- or two-letter Latin piece is a recognition fragment, not a word.
    const bool han = RenameTextSupport::containsHan(result);
    const auto isLatinFragment = [](const std::string& piece) {
        return piece.size() <= 2 && std::all_of(piece.begin(), piece.end(), [](char c) {
                   return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
               });
    };
    std::string joined;
    for (const std::string& piece : UnicodeText::splitAtSpace(result)) {
        // Beside Han text a piece such as "Il" is dropped, while in a purely Latin title a word
        // such as "Go" stays.
        if (han && isLatinFragment(piece)) {
            continue;
        }
        std::size_t start = 0;
        std::size_t end = piece.size();
        // Only the ends are trimmed: "-draft-" becomes "draft", "e-mail" keeps its hyphen, and a
        // piece made of these marks alone disappears.
        const auto trimmable = [](char c) { return c == '-' || c == '&' || c == '+' || c == '.'; };
        while (start < end && trimmable(piece[start])) {
            ++start;
        }
        while (end > start && trimmable(piece[end - 1])) {
            --end;
        }
        if (end > start) {
            joined += joined.empty() ? "" : " ";
            joined.append(piece, start, end - start);
        }
    }
    return joined;
}

// Takes whole words from the front while both the word and the character limit hold, counting the
// joining spaces. Three Latin words of ten letters come to 10, 21 and 32 characters, so the third
// passes 28 and only two are kept.
std::string TopicSelector::shortenTopic(std::string_view text) {
    const std::vector<std::string> words = UnicodeText::splitAtSpace(text);
    if (words.empty()) {
        return {};
    }
    const bool han = RenameTextSupport::containsHan(text);
    const std::size_t wordLimit = han ? 3 : 4;
    const std::size_t characterLimit = han ? 14 : 28;
    std::string taken;
    std::size_t count = 0;
    std::size_t length = 0;
    for (const std::string& word : words) {
        const std::size_t added = UnicodeText::graphemeCount(word) + (count == 0 ? 0 : 1);
        if (count >= wordLimit || length + added > characterLimit) {
            break;
        }
        taken += count == 0 ? "" : " ";
        taken += word;
        length += added;
        ++count;
    }
    if (count > 0) {
        return taken;
    }
    // Reached only when the first word alone is over the limit. A Han word of 14 characters is
    // kept whole above, while one of 15 is cut to 12 here.
    return UnicodeText::prefixGraphemes(words.front(), han ? 12 : 28);
}

// Each match of the word pattern counts, but a Chinese menu word counts once however often it
// occurs. Three hits are required, since one or two such words also turn up in ordinary titles.
bool TopicSelector::isMenuBarLine(std::string_view text) {
    std::size_t hits = RenameTextSupport::menuBarWordPattern().numberOfMatches(text);
    for (const std::string& word : RenameVocabulary::chineseMenuBarWords()) {
        if (text.find(word) != std::string_view::npos) {
            ++hits;
        }
    }
    return hits >= 3;
}

bool TopicSelector::isProse(std::string_view input) {
    // Web addresses are blanked first, so that their parts don't add to the letter and word
    // counts.
    const std::string text = RenameTextSupport::urlPattern().replacingMatches(input, " ");
    if (RenameTextSupport::sentencePattern().matches(text)) {
        return true;
    }
    if (RenameTextSupport::letterCounts(text).han > 17) {
        return true;
    }
    std::size_t latinWords = 0;
    bool wordHasLatin = false;
    // Counts the runs between white space that hold at least one basic Latin letter: "Page 12 of
    // 30" gives two. More than seven make the line prose.
    for (char32_t c : UnicodeText::scalars(text)) {
        if (UnicodeText::isWhiteSpace(c)) {
            latinWords += wordHasLatin ? 1 : 0;
            wordHasLatin = false;
        } else if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) {
            wordHasLatin = true;
        }
    }
    // The last word has no white space after it to close it, so it is counted here.
    latinWords += wordHasLatin ? 1 : 0;
    return latinWords > 7;
}

// The pattern is tried before the plain substrings, which are taken in the order of their list. A
// substring hit returns the spelling in that list.
std::optional<std::string> TopicSelector::matchBrand(std::string_view text) {
    if (auto match = RenameTextSupport::brandPattern().firstMatch(text)) {
        return match->text;
    }
    for (const std::string& brand : RenameTextSupport::substringBrands()) {
        if (text.find(brand) != std::string_view::npos) {
            return brand;
        }
    }
    return std::nullopt;
}

std::optional<std::string> TopicSelector::firstBrand(const std::vector<OCRTextLine>& lines) {
    for (const OCRTextLine* line : byProminence(lines)) {
        if (auto brand = matchBrand(line->text)) {
            return brand;
        }
    }
    return std::nullopt;
}

namespace {

// A score has meaning only against the other candidates of the same page; top is the upper edge of
// the source line and serves to find the highest one.
struct Candidate {
    std::string text;
    double score = 0;
    double top = 0;
};

// For an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3. The vector is
// taken by value because nth_element reorders it.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Whether the line ends as a sentence or a clause does, which a heading doesn't.
bool endsLikeASentence(std::string_view text) {
    for (const std::string_view ending : {".", ",", ";", ":", "。", "，", "；", "："}) {
        if (text.ends_with(ending)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Marks, index for index, the lines that stand as headings over prose. Size and spacing are judged
// against the page's own prose, so a page with too few prose lines has no headings.
std::vector<bool> TopicSelector::headings(const std::vector<OCRTextLine>& lines) {
    std::vector<bool> heading(lines.size(), false);
    std::vector<bool> prose(lines.size(), false);
    std::vector<double> proseHeights;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        prose[i] = isProse(lines[i].text);
        if (prose[i]) {
            proseHeights.push_back(lines[i].boundingBox.height);
        }
    }
    if (proseHeights.size() < kMinimumProseLines) {
        return heading;
    }
    // The line below `i` and the one above it on the page (lines.size() when there is none), skipping lines of
    // its own row.
    const auto below = [&](std::size_t i) {
        const Rect& box = lines[i].boundingBox;
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            // For a line from 0.50 to 0.54, another counts as below when its top edge is at 0.52
            // or lower. The half-height allowance accepts slightly overlapping boxes yet passes
            // over neighbours in the same row.
            if (lines[j].boundingBox.maxY() <= box.y + box.height / 2) {
                return j;
            }
        }
        return lines.size();
    };
    const auto above = [&](std::size_t i) {
        const Rect& box = lines[i].boundingBox;
        // The index is unsigned, so it is tested before it is decremented; the search starts at i
        // - 1 and ends after index 0.
        for (std::size_t k = i; k-- > 0;) {
            if (lines[k].boundingBox.y >= box.maxY() - box.height / 2) {
                return k;
            }
        }
        return lines.size();
    };
    std::vector<double> proseGaps;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t next = below(i);
        // Only gaps between two prose lines are gathered, so the wider space around headings
        // doesn't raise the measure they are compared with. Overlapping boxes count as no gap.
        if (prose[i] && next < lines.size() && prose[next]) {
            proseGaps.push_back(std::max(0.0, lines[i].boundingBox.y - lines[next].boundingBox.maxY()));
        }
    }
    const double proseHeight = median(std::move(proseHeights));
    // When no two prose lines follow each other, half a prose line's height stands in for the gap.
    const double proseGap = proseGaps.empty() ? proseHeight / 2 : median(std::move(proseGaps));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const OCRTextLine& line = lines[i];
        if (prose[i] || endsLikeASentence(line.text) ||
            UnicodeText::splitAtSpace(line.text).size() > kMaxHeadingWords ||
            line.boundingBox.height < kHeadingHeightShare * proseHeight) {
            continue;
        }
        const std::size_t next = below(i);
        const std::size_t previous = above(i);
        // A heading needs prose directly below it and clear space above it; a line with nothing
        // above it passes the second test as it is.
        heading[i] = next < lines.size() && prose[next] &&
                     (previous == lines.size() ||
                      lines[previous].boundingBox.y - line.boundingBox.maxY() > kHeadingSpaceFactor * proseGap);
    }
    return heading;
}

std::string TopicSelector::Topic::text() const {
    // With one part empty, plain concatenation yields the other without a stray space.
    return title.empty() || identifier.empty() ? title + identifier : title + " " + identifier;
}

std::optional<std::string> TopicSelector::documentIdentifier(const std::vector<OCRTextLine>& lines) {
    const TextPattern& date = RenameTextSupport::noisePatterns()[kNumericDateNoise];
    // Rejects values that are really dates: a bare year such as 2024, or anything in which the
    // date pattern finds something to remove, which shows as a change in length.
    const auto usable = [&](const std::string& value) {
        const bool year =
            value.size() == 4 && (value.starts_with("19") || value.starts_with("20")) &&
            std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
        return !year && date.replacingMatches(value, "").size() == value.size();
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::optional<std::string> value;
        if (auto match = RenameTextSupport::documentIdentifierPattern().firstMatch(lines[i].text)) {
            // A number on the label's own line is preferred. The following line is consulted only
            // when this one matches as a bare label, as in forms that print the value beneath or
            // beside it.
            value = match->groups.at(0);
        } else if (i + 1 < lines.size() &&
                   RenameTextSupport::documentIdentifierLabelPattern().matches(lines[i].text)) {
            if (auto next =
                    RenameTextSupport::documentIdentifierValuePattern().firstMatch(lines[i + 1].text)) {
                value = next->groups.at(0);
            }
        }
        if (value && usable(*value)) {
            return value;
        }
    }
    return std::nullopt;
}

std::string TopicSelector::selectTopic(const std::vector<OCRTextLine>& lines, RenameCategory category,
                                       NameLanguage language) {
    return selectTopicParts(lines, category, language).text();
}

TopicSelector::Topic TopicSelector::selectTopicParts(const std::vector<OCRTextLine>& lines,
                                                     RenameCategory category, NameLanguage language) {
    if (lines.empty()) {
        return {};
    }
    if (category == RenameCategory::code) {
        // When the special search finds nothing, the page goes on to the general scoring below.
        if (auto topic = codeTopic(lines)) {
            return {*topic, {}};
        }
    }
    if (category == RenameCategory::error) {
        if (auto topic = errorTopic(lines)) {
            return {*topic, {}};
        }
    }
    const std::vector<OCRTextLine> filtered = LabelFields::removingPersonalLines(lines);
    double greatest = 0;
    // The greatest prominence is taken over all lines, including personal ones that were filtered
    // out, so the remaining lines may all start below 1.
    for (const OCRTextLine& line : lines) {
        greatest = std::max(greatest, line.prominence);
    }
    // A heading that opens a passage of prose says what the page is about better than the prose does; chat
    // messages are no headings, however they are spaced.
    std::vector<const OCRTextLine*> headingLines;
    if (category != RenameCategory::chat) {
        const std::vector<bool> heading = headings(filtered);
        for (std::size_t i = 0; i < filtered.size(); ++i) {
            if (heading[i]) {
                headingLines.push_back(&filtered[i]);
            }
        }
    }
    const auto isHeading = [&](const OCRTextLine& line) {
        // Lines are compared by value, so the title source needn't refer to the same object as the
        // heading list.
        return std::any_of(headingLines.begin(), headingLines.end(),
                           [&](const OCRTextLine* heading) { return *heading == line; });
    };
    std::vector<Candidate> candidates;
    for (const LabelFields::TitleSource& source : LabelFields::titleSources(filtered)) {
        // The raw text is tested, because cleaning might remove the very words that give a menu
        // bar away.
        if (isMenuBarLine(source.text)) {
            continue;
        }
        std::string text = cleanTopic(source.text, category);
        const RenameTextSupport::LetterCounts counts = RenameTextSupport::letterCounts(text);
        // Cleaning can leave only digits or a single letter, which can't serve as a title.
        if (counts.letters() < 2) {
            continue;
        }
        // Scores start between 0 and 1. If no line has any prominence, all start equal at 1 and
        // the factors alone decide.
        double score = greatest > 0 ? source.line.prominence / greatest : 1.0;
        const bool hasHan = RenameTextSupport::containsHan(text);
        // The seller and company factors exclude each other, whereas the factors after them
        // multiply freely.
        if (source.isSeller) {
            score *= kSellerFactor;
        } else if (RenameTextSupport::namesACompany(source.text)) {
            score *= kIssuerFactor;
        }
        if (matchBrand(text)) {
            score *= kBrandFactor;
        }
        if (UnicodeText::graphemeCount(text) > 40) {
            score *= kLongTextFactor;
        }
        if (source.line.confidence < 0.5F) {
            score *= kLowConfidenceFactor;
        }
        if ((language == NameLanguage::zh && !hasHan) || (language == NameLanguage::en && hasHan)) {
            score *= kScriptMismatchFactor;
        }
        // Candidates with fewer than two letters were skipped above, so this applies to exactly
        // two.
        if (counts.letters() < 3) {
            score *= kTwoLetterFactor;
        }
        if (isProse(source.text)) {
            score *= kProseFactor;
        }
        if (isHeading(source.line)) {
            score *= kHeadingFactor;
        }
        // The cleaned text is moved away here, so any new factor that reads it must come before
        // this line.
        candidates.push_back({std::move(text), score, source.line.boundingBox.maxY()});
    }
    std::string topic;
    if (!candidates.empty()) {
        std::size_t highest = 0;
        for (std::size_t i = 1; i < candidates.size(); ++i) {
            if (candidates[i].top > candidates[highest].top) {
                highest = i;
            }
        }
        // The topmost candidate is adjusted before the best is chosen, so its position can decide
        // a close contest. In both searches a tie goes to the earlier candidate.
        candidates[highest].score *= kHighestLineFactor;
        std::size_t best = 0;
        for (std::size_t i = 1; i < candidates.size(); ++i) {
            if (candidates[i].score > candidates[best].score) {
                best = i;
            }
        }
        topic = shortenTopic(candidates[best].text);
    }
    std::string identifier;
    if (category != RenameCategory::chat && category != RenameCategory::code &&
        category != RenameCategory::error) {
        if (auto brand = firstBrand(filtered)) {
            if (!UnicodeText::containsCaseInsensitive(topic, *brand)) {
                // The brand goes in front so that shortening drops words from the end instead:
                // before four Latin words it makes five, and the last one falls away.
                topic = shortenTopic(topic.empty() ? *brand : *brand + " " + topic);
            }
        }
    }
    // An invoice's, a receipt's, a bill's or an order's own number names it among its kind better than any
    // further word of its title. On other pages such a number refers to some other document.
    if (category == RenameCategory::invoice || category == RenameCategory::receipt ||
        category == RenameCategory::bill || category == RenameCategory::order) {
        if (auto number = documentIdentifier(filtered);
            number && !UnicodeText::containsCaseInsensitive(topic, *number)) {
            // Kept apart from the topic, the number isn't subject to the length limits of
            // shortenTopic.
            identifier = std::move(*number);
        }
    }
    return {std::move(topic), std::move(identifier)};
}

} // namespace quillory
