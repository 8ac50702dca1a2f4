// SPDX-License-Identifier: GPL-3.0-or-later
#include "LabelFields.h"

#include "RenameTextSupport.h"
#include "RenameVocabulary.h"
#include "UnicodeText.h"

#include <algorithm>

namespace quillory {

namespace {

// A plain substring search, used for Chinese words, which have no spaces around them. An empty
// entry would match every text, so the lists must hold none.
bool containsAny(std::string_view text, const std::vector<std::string>& words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& word) { return text.find(word) != std::string_view::npos; });
}

bool equalsAny(std::string_view text, const std::vector<std::string>& words) {
    return std::find(words.begin(), words.end(), text) != words.end();
}

// Matches whole words only: the entry "bill to" fits "bill to" and "bill to address" but not "bill
// tomorrow". The text must already be normalised to single spaces.
bool startsWithEntry(std::string_view text, const std::vector<std::string>& entries) {
    return std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
        return text == entry ||
               (text.size() > entry.size() && text.starts_with(entry) && text[entry.size()] == ' ');
    });
}

// The entry must follow a space, so "name" fits "customer name" but not "filename". Unlike the
// prefix test, it does not accept the entry alone; `role` checks that separately for the personal
// suffixes.
bool endsWithEntry(std::string_view text, const std::vector<std::string>& entries) {
    return std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
        return text.size() > entry.size() && text.ends_with(entry) &&
               text[text.size() - entry.size() - 1] == ' ';
    });
}

} // namespace

// Accepts at most four words and 24 characters with at least two letters. Han characters count as
// letters, so "名称" passes, while "12" does not, which keeps "12:30" from becoming a field.
bool LabelFields::isLabelLike(std::string_view label) {
    if (label.empty() || UnicodeText::splitAtSpace(label).size() > 4) {
        return false;
    }
    const std::vector<std::string> characters = UnicodeText::graphemes(label);
    if (characters.size() > 24) {
        return false;
    }
    const auto letters = std::count_if(characters.begin(), characters.end(), [](const std::string& c) {
        return UnicodeText::isLetterCharacter(c);
    });
    return letters >= 2;
}

// Lowers the label and keeps letters and hyphens; anything else, digits included, ends a word.
// "Bill-To (Name)" becomes "bill-to name" and "Address 2" becomes "address". Vocabulary entries
// compared with the result must be in the same form.
std::string LabelFields::normalizedLabel(std::string_view label) {
    std::string out;
    std::string word;
    for (const std::string& character : UnicodeText::graphemes(UnicodeText::lowercased(label))) {
        if (character == "-" || UnicodeText::isLetterCharacter(character)) {
            word += character;
            continue;
        }
        if (!word.empty()) {
            out += out.empty() ? "" : " ";
            out += word;
            word.clear();
        }
    }
    if (!word.empty()) {
        out += out.empty() ? "" : " ";
        out += word;
    }
    return out;
}

LabelFields::FieldRole LabelFields::role(std::string_view label) {
    const std::string normalized = normalizedLabel(label);
    std::string cleaned(label);
    // Noise words are blanked so that a personal word found inside one does not count. A space
    // takes their place because joining the text on both sides could form a new word. Only the
    // Chinese personal test uses this cleaned copy.
    for (const std::string& noise : RenameVocabulary::labelNoiseWords()) {
        cleaned = UnicodeText::replacingAll(cleaned, noise, " ");
    }
    // Personal tests come first: a label naming both a buyer and a seller is personal.
    if (containsAny(cleaned, RenameVocabulary::personalLabelWordsChinese()) ||
        startsWithEntry(normalized, RenameVocabulary::personalLabelPrefixes()) ||
        equalsAny(normalized, RenameVocabulary::personalLabels()) ||
        equalsAny(normalized, RenameVocabulary::personalLabelSuffixes()) ||
        endsWithEntry(normalized, RenameVocabulary::personalLabelSuffixes())) {
        return FieldRole::personal;
    }
    if (containsAny(label, RenameVocabulary::sellerLabelWordsChinese()) ||
        startsWithEntry(normalized, RenameVocabulary::sellerLabels()) ||
        endsWithEntry(normalized, RenameVocabulary::sellerLabels())) {
        return FieldRole::seller;
    }
    return FieldRole::other;
}

namespace {

// "商户名称星巴克咖啡": a known Chinese label that recognition glued to its value, the colon lost.
std::optional<LabelFields::Field> colonlessChineseField(std::string_view input) {
    // Longest first, so that a label wins over a shorter one it begins with: with both 商户 and 商户名称
    // listed, the value must not start with 名称.
    static const std::vector<std::string> labels =
        RenameTextSupport::longestFirst(RenameVocabulary::chineseColonlessLabels());
    const std::string text = UnicodeText::trimmingBlanks(input);
    for (const std::string& label : labels) {
        // A label with nothing after it is no field here; it is left to the bare-label tests.
        if (text.size() > label.size() && text.starts_with(label)) {
            std::string value = UnicodeText::trimmingBlanks(std::string_view(text).substr(label.size()));
            if (value.empty()) {
                return std::nullopt;
            }
            return LabelFields::Field{label, std::move(value), LabelFields::role(label)};
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<LabelFields::Field> LabelFields::parseField(std::string_view input) {
    if (input.find(':') == std::string_view::npos && input.find("：") == std::string_view::npos) {
        // No colon at all: the common case, decided without splitting into characters.
        return RenameTextSupport::containsHan(input) ? colonlessChineseField(input) : std::nullopt;
    }
    const std::vector<std::string> characters = UnicodeText::graphemes(input);
    std::size_t colon = characters.size();
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (characters[i] == ":" || characters[i] == "：") {
            colon = i;
            break;
        }
    }
    // The byte search above can find a colon that is not a character of its own, for instance one
    // carrying a combining mark. Such a line has no place to split.
    if (colon == characters.size()) {
        return std::nullopt;
    }
    std::string before;
    std::string rawValue;
    // Only the first colon divides the line; later ones stay in the value, so "Opened: 9:30" gives
    // "Opened" and "9:30".
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (i < colon) {
            before += characters[i];
        } else if (i > colon) {
            rawValue += characters[i];
        }
    }
    std::string label = UnicodeText::trimmingBlanks(before);
    if (!isLabelLike(label)) {
        return std::nullopt;
    }
    // The role is needed before the next test because personal labels are exempt from it: a
    // personal label directly followed by a digit must stay a field, or `removingPersonalLines`
    // would not see it as one.
    const FieldRole fieldRole = role(label);
    // "https://..." and "9:30" are no fields: an ASCII colon directly followed by "/" or a digit.
    if (fieldRole != FieldRole::personal && characters[colon] == ":" && colon + 1 < characters.size()) {
        const std::string& next = characters[colon + 1];
        if (next == "/" || UnicodeText::isNumberCharacter(next)) {
            return std::nullopt;
        }
    }
    // The value may be empty. Callers take that as a label whose value may stand on a following
    // line.
    return Field{std::move(label), UnicodeText::trimmingBlanks(rawValue), fieldRole};
}

namespace {

// A label of `role` alone on its line: one final colon allowed, at most three words and six Han characters.
bool isBareLabel(std::string_view input, LabelFields::FieldRole role) {
    // The full-width colon takes several bytes in UTF-8, so it is cut by its byte length, while
    // the ASCII one is a single byte.
    std::string text = UnicodeText::trimmingBlanks(input);
    if (text.ends_with(":")) {
        text.pop_back();
    } else if (text.ends_with("：")) {
        text.resize(text.size() - std::string_view("：").size());
    }
    return UnicodeText::splitAtSpace(text).size() <= 3 && LabelFields::isLabelLike(text) &&
           RenameTextSupport::letterCounts(text).han <= 6 && LabelFields::role(text) == role;
}

} // namespace

// Does not check whether the line is a field; `removingPersonalLines` asks only after `parseField`
// has found none.
bool LabelFields::isPersonalLabelLine(std::string_view input) {
    return isBareLabel(input, FieldRole::personal);
}

// The label must equal an entry as a whole; merely containing one is not enough. Chinese entries
// are compared as written, the others in normalised form.
bool LabelFields::isPartyDetailLabel(std::string_view label) {
    const std::string trimmed = UnicodeText::trimmingBlanks(label);
    return equalsAny(trimmed, RenameVocabulary::partyDetailLabelsChinese()) ||
           equalsAny(normalizedLabel(trimmed), RenameVocabulary::partyDetailLabels());
}

// A seller label with a colon and no value parses as a field, so it is not a heading here;
// `titleSources` handles it in its seller case.
bool LabelFields::isSellerHeading(std::string_view input) {
    return !parseField(input) && isBareLabel(input, FieldRole::seller);
}

// Separates party fields that recognition put on one line: with 买方 and 卖方 as party words, "买方：甲
// 卖方：乙" gives "买方：甲" and "卖方：乙". The result holds at least one part. A line without Han or without
// a colon comes back untouched, while the parts of other lines are trimmed.
std::vector<std::string> LabelFields::splitAtPartyLabels(std::string_view input) {
    constexpr std::size_t kLongestLabel = 10; // characters from a party word to its field's colon
    if (!RenameTextSupport::containsHan(input) ||
        (input.find(':') == std::string_view::npos && input.find("：") == std::string_view::npos)) {
        return {std::string(input)};
    }
    static const std::vector<std::string> partyWords = [] {
        std::vector<std::string> words = RenameVocabulary::personalLabelWordsChinese();
        const auto& seller = RenameVocabulary::sellerLabelWordsChinese();
        words.insert(words.end(), seller.begin(), seller.end());
        return words;
    }();
    const std::vector<std::string> characters = UnicodeText::graphemes(input);
    const auto isColon = [&](std::size_t i) { return characters[i] == ":" || characters[i] == "："; };
    std::vector<std::string> parts;
    std::string part;
    bool partHasColon = false;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        // A cut needs a colon already in the current part. Otherwise 买方 inside the label 购买方 would
        // split that label in two.
        if (partHasColon && !part.empty()) {
            std::string ahead;
            for (std::size_t j = i; j < characters.size() && j < i + kLongestLabel; ++j) {
                ahead += characters[j];
            }
            const bool partyWord =
                std::any_of(partyWords.begin(), partyWords.end(),
                            [&](const std::string& word) { return ahead.starts_with(word); });
            bool colonAhead = false;
            // A party word counts only with a colon inside the same ten-character window; without
            // one it is ordinary text within a value.
            for (std::size_t j = i; partyWord && j < characters.size() && j < i + kLongestLabel; ++j) {
                if (isColon(j)) {
                    colonAhead = true;
                    break;
                }
            }
            if (partyWord && colonAhead) {
                parts.push_back(UnicodeText::trimmingBlanks(part));
                part.clear();
                // The new part starts without a colon, so it cannot be cut again until its own
                // label is complete.
                partHasColon = false;
            }
        }
        part += characters[i];
        partHasColon = partHasColon || isColon(i);
    }
    parts.push_back(UnicodeText::trimmingBlanks(part));
    return parts;
}

bool LabelFields::isGreeting(std::string_view text) {
    // The Latin openings are compared with the line in lower case, the others as written: lowering leaves them
    // as they are, so one comparison with the lowered line serves both.
    const std::string lowered = UnicodeText::lowercased(text);
    const auto& openings = RenameVocabulary::greetingOpenings();
    return std::any_of(openings.begin(), openings.end(),
                       [&](const std::string& opening) { return lowered.starts_with(opening); });
}

// Here y grows upwards, so the gap runs from the bottom of the previous line to the top of the
// next. With a bottom at 0.50, a top at 0.48 and heights of 0.03, the gap of 0.02 continues the
// block; a top at 0.43 does not. Overlapping lines give a negative gap and continue it too.
bool LabelFields::continuesBlock(const OCRTextLine& previous, const OCRTextLine& next) {
    const double gap = previous.boundingBox.y - next.boundingBox.maxY();
    const double lineHeight = std::max(previous.boundingBox.height, next.boundingBox.height);
    return gap <= lineHeight;
}

// A line belongs to the label if it overlaps it horizontally at any height, or shares its row and
// starts no further left. For a label from 0.10 to 0.30, a line starting at 0.50 belongs on the
// same row but not one row lower. Edges that only touch do not overlap.
bool LabelFields::inLabelColumn(const OCRTextLine& label, const OCRTextLine& line) {
    const Rect& a = label.boundingBox;
    const Rect& b = line.boundingBox;
    const bool sameRow = b.maxY() > a.y && b.y < a.maxY();
    const bool overlapping = b.x < a.maxX() && b.maxX() > a.x;
    return overlapping || (sameRow && b.x >= a.x);
}

// Walks the lines once in reading order and drops personal fields, bare personal labels with the
// lines taken as their value, and greetings. The order of the tests decides which rule gets a
// line, so moving one changes what is kept.
std::vector<OCRTextLine> LabelFields::removingPersonalLines(const std::vector<OCRTextLine>& lines) {
    std::vector<OCRTextLine> kept;
    // While a bare personal label's value may follow: how many more plain lines may still be taken as it, and
    // the last line of the label's block.
    std::size_t valueLinesLeft = 0;
    bool firstValueLine = false;
    // Both pointers refer to elements of `lines`, which does not change during the walk. They are
    // set whenever `valueLinesLeft` is above zero and must not be read otherwise.
    const OCRTextLine* blockLine = nullptr;
    const OCRTextLine* labelLine = nullptr;
    const auto clearFlag = [&] {
        valueLinesLeft = 0;
        blockLine = nullptr;
        labelLine = nullptr;
    };
    const auto setFlag = [&](const OCRTextLine& label) {
        valueLinesLeft = kMaxValueLines;
        firstValueLine = true;
        blockLine = &label;
        labelLine = &label;
    };
    for (const OCRTextLine& line : lines) {
        const std::optional<Field> field = parseField(line.text);
        const bool personalLabel = !field && isPersonalLabelLine(line.text);
        // A plain line of another column, read between the lines of the label's value, is none of it.
        if (valueLinesLeft > 0 && !inLabelColumn(*labelLine, line) && !field && !personalLabel &&
            !isGreeting(line.text)) {
            // The state is left alone here, so the label's value can go on after the other
            // column's line.
            kept.push_back(line);
            continue;
        }
        // The first line is taken however far it lies from the label; later ones must follow
        // closely on the last line taken.
        const bool inValue = valueLinesLeft > 0 && (firstValueLine || continuesBlock(*blockLine, line));
        // The seller's heading starts the other party's details: it is never the personal label's value.
        if (inValue && !field && !personalLabel && !isSellerHeading(line.text)) {
            --valueLinesLeft; // a line of the label's value
            firstValueLine = false;
            // The next gap is measured from this line, so a name and an address of several lines
            // can be followed down the page.
            blockLine = &line;
            if (valueLinesLeft == 0) {
                clearFlag();
            }
            continue;
        }
        if (inValue && field && field->role == FieldRole::other && isPartyDetailLabel(field->label)) {
            clearFlag(); // the personal party's detail in a field of its own ("名称：..." under "购买方信息")
            continue;
        }
        // Reached by greetings that were not already taken as part of a value. The greeting is
        // dropped and ends any open label.
        if (isGreeting(line.text)) {
            clearFlag();
            continue;
        }
        // A personal field with a value is dropped by itself; one without a value opens a block,
        // as a bare label does. Any other field is kept and closes the block.
        if (field) {
            if (field->role != FieldRole::personal) {
                kept.push_back(line);
                clearFlag();
            } else if (field->value.empty()) {
                setFlag(line);
            } else {
                clearFlag();
            }
            continue;
        }
        if (personalLabel) {
            setFlag(line);
            continue;
        }
        // A plain line that is not part of a value is kept. It also closes an open block, so lines
        // further down are not taken for that label.
        kept.push_back(line);
        clearFlag();
    }
    return kept;
}

// Collects the texts a title may come from, each with a flag that marks it as the seller's. The
// flag reaches only the next line that is not itself a seller heading or an empty seller field:
// after the heading, "AWS" is flagged and the line below it is not. Personal fields give no
// source.
std::vector<LabelFields::TitleSource> LabelFields::titleSources(const std::vector<OCRTextLine>& lines) {
    std::vector<TitleSource> sources;
    bool sellerMayFollow = false;
    for (const OCRTextLine& line : lines) {
        const std::optional<Field> field = parseField(line.text);
        if (!field && isSellerHeading(line.text)) {
            sellerMayFollow = true; // the seller's details follow
            continue;
        }
        if (!field) {
            sources.push_back({line, line.text, sellerMayFollow});
            sellerMayFollow = false;
            continue;
        }
        switch (field->role) {
        case FieldRole::seller:
            // An empty seller field acts like a heading: it gives no source itself and marks what
            // follows.
            if (field->value.empty()) {
                sellerMayFollow = true;
            } else {
                sources.push_back({line, field->value, true});
                sellerMayFollow = false;
            }
            break;
        case FieldRole::personal:
            sellerMayFollow = false;
            break;
        case FieldRole::other:
            // Without a value the label itself becomes the text, unflagged. With one, the value
            // counts as the seller's only directly after a seller label and under a party detail
            // label; an unrelated field there is still a source, but not the seller's.
            sources.push_back({line, field->value.empty() ? field->label : field->value,
                               sellerMayFollow && !field->value.empty() && isPartyDetailLabel(field->label)});
            sellerMayFollow = false;
            break;
        }
    }
    return sources;
}

} // namespace quillory
