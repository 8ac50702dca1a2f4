// SPDX-License-Identifier: GPL-3.0-or-later
// Matching keeps one ICU matcher per pattern and thread: building a matcher costs more than matching a short
// line, and the builder runs a few hundred matches per page.
#include "TextPattern.h"

#include "UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace quillory {

namespace {

// Runs ICU regular expressions over recognised text, with cheap checks in front and matchers
// reused behind. compile gives a pattern an id, which is its slot in a cache each thread keeps for
// itself, so matchers need no lock. scan and firstMatch first ask cannotMatch, then borrow a
// matcher through MatcherLease for as long as they read results from it. Counting and replacing
// are built on scan and so share its handling of a match that runs out of time.
std::atomic<uint64_t> nextPatternID{1};

// The order of the members matters: they are destroyed in reverse, so the matcher goes before the
// pattern it refers to.
struct CachedMatcher {
    std::shared_ptr<const icu::RegexPattern> pattern; // keeps the pattern alive as long as its matcher
    std::unique_ptr<icu::RegexMatcher> matcher;
};

// Indexed by pattern id; ids are dense because every pattern of the process is compiled once.
CachedMatcher& cachedMatcher(uint64_t id) {
    thread_local std::vector<CachedMatcher> cache;
    if (id >= cache.size()) {
        // Ids start at 1, so slot 0 stays empty, and id 5 makes a fresh cache six slots long.
        // Growing can move the slots, so a returned reference must not be kept across another
        // call.
        cache.resize(id + 1);
    }
    return cache[id];
}

} // namespace

// Borrows this thread's matcher for a pattern and points it at a text; the matcher goes back on release, so a
// nested use of the same pattern simply builds a second one.
class MatcherLease {
public:
    MatcherLease(const TextPattern& pattern, const icu::UnicodeString& text) : id_(pattern.id_) {
        // Moving the entry out leaves the slot empty, which is how a nested lease of the same
        // pattern knows to build its own matcher.
        entry_ = std::move(cachedMatcher(id_));
        if (!entry_.matcher) {
            UErrorCode status = U_ZERO_ERROR;
            entry_.pattern = pattern.pattern_;
            entry_.matcher.reset(pattern.pattern_->matcher(status));
            if (U_FAILURE(status)) {
                entry_.matcher.reset();
                return;
            }
            // Set once, when the matcher is built; the limit stays in force through later resets.
            entry_.matcher->setTimeLimit(TextPattern::kMatchTimeLimit, status);
            if (U_FAILURE(status)) {
                entry_.matcher.reset();
                return;
            }
        }
        // ICU keeps a reference to the text and does not copy it, so the text must outlive the
        // lease and stay unchanged meanwhile.
        entry_.matcher->reset(text);
    }

    ~MatcherLease() {
        if (entry_.matcher) {
            // Static because the idle matcher in the cache goes on referring to this string after
            // the lease has ended.
            static const icu::UnicodeString kEmpty;
            entry_.matcher->reset(kEmpty); // drop the reference to the caller's text
            // The slot is looked up again because a nested lease may have grown the cache. If that
            // lease used the same pattern, its matcher is in the slot now and is replaced by this
            // one.
            cachedMatcher(id_) = std::move(entry_);
        }
    }

    MatcherLease(const MatcherLease&) = delete;
    MatcherLease& operator=(const MatcherLease&) = delete;

    [[nodiscard]] icu::RegexMatcher* get() const { return entry_.matcher.get(); }

private:
    uint64_t id_;
    CachedMatcher entry_;
};

TextPattern TextPattern::compile(std::string_view pattern, bool caseInsensitive) {
    return compile(pattern, caseInsensitive, Prefilter{});
}

TextPattern TextPattern::compile(std::string_view pattern, bool caseInsensitive, Prefilter prefilter) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::shared_ptr<const icu::RegexPattern> compiled(
        icu::RegexPattern::compile(UnicodeText::toUTF16(pattern), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0,
                                   parseError, status));
    // Checked before anything is built, so a TextPattern that exists always has a usable compiled
    // pattern.
    if (U_FAILURE(status) || !compiled) {
        std::fprintf(stderr, "TextPattern: constant pattern does not compile (%s at offset %d): %.*s\n",
                     u_errorName(status), parseError.offset, static_cast<int>(pattern.size()), pattern.data());
        std::abort();
    }
    std::shared_ptr<const Prefilter> shortcut;
    // A prefilter without conditions is stored as null, so cannotMatch can return at once.
    if (prefilter.needsDigit || !prefilter.needsAnyOf.empty()) {
        shortcut = std::make_shared<const Prefilter>(std::move(prefilter));
    }
    // Each call to compile takes a new id, even for the same pattern text, and with it a new slot
    // in every thread that matches it. Compile once and copy the result: copies share the id and
    // so the cached matcher.
    return TextPattern(std::move(compiled), nextPatternID.fetch_add(1), std::move(shortcut));
}

// True means a match is ruled out; false only means the matcher has to run. When both conditions
// are set, a text has to meet both: with needsDigit and "@", "a@b" is ruled out for its missing
// digit.
bool TextPattern::cannotMatch(const icu::UnicodeString& text) const {
    if (!prefilter_) {
        return false;
    }
    if (prefilter_->needsDigit) {
        bool hasDigit = false;
        for (int32_t i = 0; i < text.length() && !hasDigit;) {
            const UChar32 c = text.char32At(i);
            hasDigit = (c >= u'0' && c <= u'9') || (c >= 0x80 && u_isdigit(c));
            // Steps over whole code points, so a digit outside the basic plane, which takes two
            // code units, is read as one character.
            i += U16_LENGTH(c);
        }
        if (!hasDigit) {
            return true;
        }
    }
    if (!prefilter_->needsAnyOf.empty()) {
        for (const std::u16string& piece : prefilter_->needsAnyOf) {
            // Compares code units exactly. For a case-insensitive pattern, letters have to be
            // listed in each case they may appear in, or real matches would be skipped.
            if (text.indexOf(piece.data(), static_cast<int32_t>(piece.size()), 0) >= 0) {
                return false;
            }
        }
        return true;
    }
    return false;
}

TextPattern::Scan TextPattern::scan(const icu::UnicodeString& text) const {
    Scan result;
    if (cannotMatch(text)) {
        return result;
    }
    MatcherLease lease(*this, text);
    icu::RegexMatcher* matcher = lease.get();
    if (matcher == nullptr) {
        result.timedOut = true; // no matcher: nothing can be said about the text
        return result;
    }
    UErrorCode status = U_ZERO_ERROR;
    while (matcher->find(status)) {
        UErrorCode rangeStatus = U_ZERO_ERROR;
        const int32_t start = matcher->start(rangeStatus);
        const int32_t end = matcher->end(rangeStatus);
        if (U_FAILURE(rangeStatus)) {
            break;
        }
        result.matches.push_back({start, end});
    }
    // A failure part way also drops the ranges already found, so a caller never takes a partial
    // list for a complete one.
    if (U_FAILURE(status)) { // U_REGEX_TIME_OUT or a stack overflow: treat the text as not matching
        result.matches.clear();
        result.timedOut = true;
    }
    return result;
}

std::size_t TextPattern::numberOfMatches(std::string_view text) const {
    return scan(UnicodeText::toUTF16(text)).matches.size();
}

std::optional<TextPattern::Match> TextPattern::firstMatch(std::string_view utf8) const {
    // Declared before the lease, so it is destroyed after it; the matcher refers to this string
    // until then.
    const icu::UnicodeString text = UnicodeText::toUTF16(utf8);
    if (cannotMatch(text)) {
        return std::nullopt;
    }
    MatcherLease lease(*this, text);
    icu::RegexMatcher* matcher = lease.get();
    if (matcher == nullptr) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    if (!matcher->find(status) || U_FAILURE(status)) {
        return std::nullopt;
    }
    Match match;
    const int32_t groupCount = matcher->groupCount();
    for (int32_t group = 0; group <= groupCount; ++group) {
        UErrorCode groupStatus = U_ZERO_ERROR;
        const int32_t start = matcher->start(group, groupStatus);
        const int32_t end = matcher->end(group, groupStatus);
        std::optional<std::string> value;
        // ICU reports -1 for a group that took no part. For "(a)|(b)" on "b", group 1 is stored as
        // absent and group 2 as "b", so later groups keep their positions.
        if (U_SUCCESS(groupStatus) && start >= 0 && end >= start) {
            value = UnicodeText::toUTF8(text.tempSubStringBetween(start, end));
        }
        if (group == 0) {
            if (!value) {
                return std::nullopt;
            }
            match.text = *value;
        } else {
            match.groups.push_back(std::move(value));
        }
    }
    return match;
}

icu::UnicodeString TextPattern::replacingMatchesUTF16(const icu::UnicodeString& text,
                                                      const icu::UnicodeString& replacement) const {
    const Scan found = scan(text);
    // Also taken when the scan ran out of time. A caller that has to tell this from a text without
    // matches uses scan and reads timedOut.
    if (found.matches.empty()) {
        return text;
    }
    icu::UnicodeString out;
    int32_t cursor = 0;
    // Copies the gap before each match, then the replacement. For digit runs in "a1b22" replaced
    // by "#", the ranges 1 to 2 and 3 to 5 give "a#b#", and the tail appended after the loop is
    // empty.
    for (const Range& range : found.matches) {
        out.append(text, cursor, range.start - cursor);
        out.append(replacement);
        cursor = range.end;
    }
    out.append(text, cursor, text.length() - cursor);
    return out;
}

std::string TextPattern::replacingMatches(std::string_view text, std::string_view replacement) const {
    return UnicodeText::toUTF8(replacingMatchesUTF16(UnicodeText::toUTF16(text), UnicodeText::toUTF16(replacement)));
}

} // namespace quillory
