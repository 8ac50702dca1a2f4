// SPDX-License-Identifier: GPL-3.0-or-later
// The credential rules describe the published shapes of common key and token formats; the personal-data
// rules are exact patterns. Character classes of separators include the no-break space (U+00A0), the
// ideographic space (U+3000) and the Unicode hyphens and dashes (U+2010-2015), which recognised text is full
// of.
#include "SensitiveFilenameSanitizer.h"

#include "UnicodeText.h"

#include <unicode/uchar.h>

namespace quillory {

namespace {

// The added rules for e-mail addresses in any script and for bank account numbers (positions in rules()).
constexpr std::size_t kWholeShapeRules[] = {24, 26};

// Decimal digits of any script in a match (what \d matches), counted by code point.
std::size_t digitCount(std::string_view text) {
    std::size_t count = 0;
    for (const char32_t c : UnicodeText::scalars(text)) {
        count += u_isdigit(static_cast<UChar32>(c)) ? 1 : 0;
    }
    return count;
}

bool hasFourDigits(std::string_view text) {
    return digitCount(text) >= 4;
}
bool nationalPhoneDigits(std::string_view text) {
    const std::size_t count = digitCount(text);
    return count >= 9 && count <= 13;
}
bool groupedNumberDigits(std::string_view text) {
    const std::size_t count = digitCount(text);
    return count >= 10 && count <= 19;
}
bool hasEightDigits(std::string_view text) {
    return digitCount(text) >= 8;
}

std::vector<SensitiveFilenameSanitizer::Rule> makeRules() {
    using Rule = SensitiveFilenameSanitizer::Rule;
    const auto rule = [](std::string_view name, std::string_view pattern, bool caseInsensitive = false,
                         bool (*validate)(std::string_view) = nullptr,
                         TextPattern::Prefilter prefilter = TextPattern::Prefilter{}) {
        return Rule{name, TextPattern::compile(pattern, caseInsensitive, std::move(prefilter)), validate};
    };
    // Rules whose every counting match holds a digit skip digit-free text.
    const auto numeric = [&rule](std::string_view name, std::string_view pattern,
                                 bool caseInsensitive = false, bool (*validate)(std::string_view) = nullptr) {
        return rule(name, pattern, caseInsensitive, validate, {.needsDigit = true, .needsAnyOf = {}});
    };
    std::vector<Rule> rules;
    // Keys and tokens.
    rules.push_back(rule("ai-service secret key",
                         R"((?<![A-Za-z0-9])sk-(?:proj-|ant-|live-|test-)?[A-Za-z0-9_\-]{16,})"));
    rules.push_back(rule("code-hosting token",
                         R"((?<![A-Za-z0-9])(?:gh[pousr]_[A-Za-z0-9]{20,}|github_pat_[A-Za-z0-9_]{20,}))"));
    rules.push_back(rule("cloud access key id", R"((?<![A-Za-z0-9])(?:AKIA|ASIA)[A-Z0-9]{16}(?![A-Z0-9]))"));
    rules.push_back(rule("web api key", R"((?<![A-Za-z0-9])AIza[A-Za-z0-9_\-]{30,})"));
    rules.push_back(rule("chat workspace token", R"((?<![A-Za-z0-9])xox[baprs]-[A-Za-z0-9\-]{10,})"));
    rules.push_back(rule("payment service key", R"((?<![A-Za-z0-9])[spr]k_(?:live|test)_[A-Za-z0-9]{16,})"));
    rules.push_back(
        rule("json web token", R"((?<![A-Za-z0-9_\-])eyJ[A-Za-z0-9_\-]{10,}(?:\.[A-Za-z0-9_\-]+){0,2})"));
    rules.push_back(rule("bearer credential", R"(Bearer\s+[A-Za-z0-9\-._~+/]{8,}=*)", true));
    // Personal data and numbers.
    rules.push_back(rule("e-mail address",
                         R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)*\.[A-Za-z]{2,})", false,
                         nullptr, {.needsDigit = false, .needsAnyOf = {u"@"}}));
    rules.push_back(numeric(
        "resident identity number",
        R"((?<![0-9A-Za-z])[1-9]\d{5}[ \t_\-\u00A0\u3000\u2010-\u2015]?(?:18|19|20)\d{2}(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\d|3[01])[ \t_\-\u00A0\u3000\u2010-\u2015]?\d{3}[0-9Xx](?![0-9A-Za-z]))"));
    rules.push_back(numeric(
        "card number 4x4",
        R"((?<!\d)\d{4}[ \t_.\-\u00A0\u3000\u2010-\u2015]\d{4}[ \t_.\-\u00A0\u3000\u2010-\u2015]\d{4}[ \t_.\-\u00A0\u3000\u2010-\u2015]\d{4}(?:[ \t_.\-\u00A0\u3000\u2010-\u2015]?\d{1,3})?(?!\d))"));
    rules.push_back(numeric(
        "card number 4-6-5",
        R"((?<!\d)3[47]\d{2}[ \t_.\-\u00A0\u3000\u2010-\u2015]\d{6}[ \t_.\-\u00A0\u3000\u2010-\u2015]\d{5}(?!\d))"));
    rules.push_back(numeric(
        "mainland mobile number",
        R"((?<!\d)(?:(?:\+|00)?86[ \t_.\-\u00A0\u3000\u2010-\u2015]?)?1[3-9]\d[ \t_.\-\u00A0\u3000\u2010-\u2015]?\d{4}[ \t_.\-\u00A0\u3000\u2010-\u2015]?\d{4}(?!\d))"));
    rules.push_back(numeric("north american phone number",
                            R"((?<![\d\-.])(?:\+?1[ \-.]?)?\(?\d{3}\)?[ \-.]\d{3}[ \-.]\d{4}(?!\d))"));
    rules.push_back(
        numeric("announced code",
                R"((?:verification|security|login|one-time|confirmation)\s+code\W{0,3}\d{4,8}(?!\d))", true));
    rules.push_back(
        numeric("one-time password", R"((?<![A-Za-z])(?:OTP|passcode)\W{0,3}\d{4,8}(?!\d))", true));
    rules.push_back(
        numeric("your-code digits", R"((?<!\d)\d{4,8}(?=\s+is\s+your\b[^\n]{0,24}\bcode))", true));
    rules.push_back(numeric("chinese announced code",
                            R"((?:验证码|校验码|动态码|安全码|动态密码)[\s:\uFF1A]*\d{4,8}(?!\d))"));
    rules.push_back(rule("long hexadecimal", R"((?<![0-9A-Za-z])[0-9A-Fa-f]{32,}(?![0-9A-Za-z]))"));
    rules.push_back(numeric("long letters and digits", R"((?<![0-9A-Za-z])[A-Za-z0-9]{32,}(?![0-9A-Za-z]))",
                            false, &SensitiveFilenameSanitizer::hasLetterAndNumber));
    rules.push_back(numeric("long digit run", R"((?<!\d)\d{8,}(?!\d))"));

    // Shapes the rules above miss, from real screens. They run last and only ever remove more; where a rule
    // cannot tell a secret from an ordinary word, the secret wins.
    // The value after a secret's label: everything after "password:", "PIN =", "token is" ... to the line's
    // end.
    rules.push_back(rule(
        "secret label and value",
        R"((?<![\p{L}\p{N}_])(?:pass(?:word|wd|phrase|code)|pin(?:\s*code)?|one[\-\s]?time\s+(?:code|password|pin)|otp|(?:verification|security|confirmation|login|sign-in|auth(?:entication)?|access|recovery|backup|2fa)\s+codes?|(?:access|auth|api|bearer|refresh|session|personal\s+access)?\s*tokens?|(?:client\s+|app\s+)?secrets?(?:\s+key)?|api[\-_\s]?key|private\s+key|app\s+password)\s*(?:[:=\uFF1A\uFF1D]|\bis\b)[^\n]*)",
        true));
    // A secret's label followed directly by a code with a digit: "PIN 4821", "Password hunter2", "code
    // 739104".
    rules.push_back(numeric(
        "secret label and code",
        R"((?<![\p{L}\p{N}_])(?:(?:pin|passcode|password|otp)\s+[\p{L}\p{N}\-_.!#$%&*]*\d[\p{L}\p{N}\-_.!#$%&*]*|code\s+\d{4,8}(?!\d)))",
        true));
    rules.push_back(rule(
        "chinese secret label and value",
        R"((?:动态密码|支付密码|登录密码|交易密码|密码|口令|验证码|校验码|动态码|安全码|取件码|提货码|授权码|激活码|令牌|密钥|秘钥|私钥|PIN码)(?:\s*(?:[:=\uFF1A\uFF1D]|是|为)[^\n]*|\s*[A-Za-z0-9\uFF10-\uFF19][^\s\p{Han}]*))"));
    rules.push_back(rule(
        "e-mail address, any script",
        R"([\p{L}\p{M}\p{N}._%+\-']+\s?[@\uFF20]\s?[\p{L}\p{M}\p{N}\-]+(?:[.\uFF0E][\p{L}\p{M}\p{N}\-]+)*[.\uFF0E]\p{L}{2,})",
        false, nullptr, {.needsDigit = false, .needsAnyOf = {u"@", u"\uFF20"}}));
    // "+44 20 7946 0958", "0044 (0)20 ...": a country code and digit groups, also what is left of one after
    // the rules above took part of it.
    rules.push_back(numeric(
        "international phone number",
        R"((?<![\p{L}\p{N}])\(?(?:\+|00)\s?[1-9]\d{0,3}\)?(?:[ \t.\-/()\u00A0\u2010-\u2015]{1,3}\d{1,5})+(?!\d))",
        false, &hasFourDigits));
    rules.push_back(numeric(
        "bank account number",
        R"((?<![\p{L}\p{N}])[A-Z]{2}\d{2}(?:[ \u00A0\-]?[A-Z0-9]{4}){2,7}(?:[ \u00A0\-]?[A-Z0-9]{1,3})?(?![\p{L}\p{N}]))",
        false, &hasEightDigits));
    // Card, account and reference numbers in groups of 2 to 8 digits, 10 to 19 digits in all; before the
    // phone shapes, which would otherwise take the tail of a card number and leave its head.
    rules.push_back(numeric("grouped digits",
                            R"((?<![\p{N}.,])\d{2,8}(?:[ \t\-.\u00A0\u2010-\u2015]\d{2,8}){2,5}(?!\d))",
                            false, &groupedNumberDigits));
    // "020 7946 0958", "06 12 34 56 78", "(030) 1234 5678": a trunk prefix and groups, 9 to 13 digits in all.
    rules.push_back(
        numeric("grouped national phone number",
                R"((?<![\p{L}\p{N}.,])\(?0\d{1,4}\)?(?:[ \t.\-/\u00A0\u2010-\u2015]{1,2}\d{2,4}){2,5}(?!\d))",
                false, &nationalPhoneDigits));
    // Passport and identity-card shapes (one or two letters and 6 to 9 digits, social security and national
    // insurance numbers), and any value after an identity document's label.
    rules.push_back(numeric(
        "identity document number",
        R"((?<![\p{L}\p{N}])(?:[A-Z]{1,2}\d{6,9}(?:\([0-9A]\))?|\d{3}[\- ]\d{2}[\- ]\d{4}|[A-Z]{2} ?\d{2} ?\d{2} ?\d{2} ?[A-D])(?![\p{L}\p{N}]))"));
    rules.push_back(rule(
        "identity document label and value",
        R"((?<![\p{L}\p{N}])(?:passport|(?:national\s+)?id(?:entity)?\s*card|national\s+id|id\s*(?:no\.?|number|#)|ssn|social\s+security(?:\s+number)?|national\s+insurance(?:\s+number)?|tax\s*id|driver'?s?\s+licen[cs]e)(?:\s*(?:no\.?|number|#))?\s*(?:[:\uFF1A][^\n]*|(?:(?-i:[A-Z]{1,2})|[A-Z0-9\-]*\d[A-Z0-9\-]*)(?![\p{L}\p{N}]))|(?:身份证|证件|护照|驾驶证|社保卡|社会保障)[^\s:\uFF1A]{0,3}\s*[:\uFF1A]?\s*[A-Za-z0-9\uFF10-\uFF19][^\n]*)",
        true));
    // Keys and tokens in "NAME=value" and "name: value" lines of configuration files and environment dumps,
    // where a part of the name says what it is (DB_PASSWORD, apiKey, "client_secret").
    rules.push_back(rule(
        "configuration secret",
        R"((?<![\p{L}\p{N}_])["']?(?:[A-Za-z0-9]+[_.\-])*(?:[a-z0-9]+(?=[A-Z]))?(?i:key|token|secret|passw(?:or)?d|passphrase|pwd|pass|credentials?|salt|dsn)(?![a-z])[A-Za-z0-9_.\-]*["']?\s*[:=]\s*(?:"[^"\n]*"|'[^'\n]*'|\S+))"));
    // A payment service's key or a code-hosting token whose underscores recognition read as blanks
    // ("sk_live 51Hx...", "ghp A1b2..."): the prefix, a blank or an underscore, and the key's body.
    rules.push_back(rule("key read with a blank for its underscore",
                         R"((?<![A-Za-z0-9])(?:[spr]k[_\s](?:live|test)|gh[pousr])[_\s]+[A-Za-z0-9]{16,})"));
    return rules;
}

// Replaces the rule's counting matches in `text` by a space; false when the scan ran out of time.
bool applyRule(const SensitiveFilenameSanitizer::Rule& rule, icu::UnicodeString& text) {
    const TextPattern::Scan scan = rule.regex.scan(text);
    if (scan.timedOut) {
        return false;
    }
    if (scan.matches.empty()) {
        return true;
    }
    icu::UnicodeString out;
    int32_t cursor = 0;
    for (const TextPattern::Range& range : scan.matches) {
        if (range.start < cursor || range.end > text.length()) {
            continue;
        }
        if (rule.validate != nullptr &&
            !rule.validate(UnicodeText::toUTF8(text.tempSubStringBetween(range.start, range.end)))) {
            continue;
        }
        out.append(text, cursor, range.start - cursor);
        out.append(u' ');
        cursor = range.end;
    }
    out.append(text, cursor, text.length() - cursor);
    text = std::move(out);
    return true;
}

} // namespace

const std::vector<SensitiveFilenameSanitizer::Rule>& SensitiveFilenameSanitizer::rules() {
    static const std::vector<Rule> all = makeRules();
    return all;
}

const std::vector<const SensitiveFilenameSanitizer::Rule*>& SensitiveFilenameSanitizer::tokenRules() {
    static const std::vector<const Rule*> tokens{&rules()[1], &rules()[5]};
    return tokens;
}

std::string SensitiveFilenameSanitizer::apply(const Rule& rule, std::string_view text) {
    icu::UnicodeString current = UnicodeText::toUTF16(text);
    return applyRule(rule, current) ? UnicodeText::toUTF8(current) : std::string();
}

std::string SensitiveFilenameSanitizer::normalizeWhitespace(std::string_view text) {
    static const TextPattern blankRun = TextPattern::compile(R"([ \t]{2,})");
    const std::string collapsed = blankRun.replacingMatches(text, " ");
    std::string out;
    std::size_t lineStart = 0;
    const auto emitLine = [&](std::size_t end) {
        std::size_t start = lineStart;
        while (start < end && (collapsed[start] == ' ' || collapsed[start] == '\t')) {
            ++start;
        }
        while (end > start && (collapsed[end - 1] == ' ' || collapsed[end - 1] == '\t')) {
            --end;
        }
        out.append(collapsed, start, end - start);
    };
    for (std::size_t i = 0; i < collapsed.size(); ++i) {
        // A CR LF pair is one character and does not split a line.
        if (collapsed[i] == '\n' && !(i > 0 && collapsed[i - 1] == '\r')) {
            emitLine(i);
            out.push_back('\n');
            lineStart = i + 1;
        }
    }
    emitLine(collapsed.size());
    return out;
}

std::string SensitiveFilenameSanitizer::sanitize(std::string_view text) {
    return normalizeWhitespace(scrubKeepingBlanks(text));
}

std::string SensitiveFilenameSanitizer::scrubKeepingBlanks(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    icu::UnicodeString current = UnicodeText::toUTF16(text);
    // Two added rules also run once on the text as given: the first 21 take part of the shapes they know
    // whole
    // ("a@ejemplo.es" of "garcía@ejemplo.es", the middle of an IBAN as a card number) and leave the rest
    // behind.
    for (const std::size_t index : kWholeShapeRules) {
        if (!applyRule(rules()[index], current)) {
            return {};
        }
    }
    for (const Rule& rule : rules()) {
        if (!applyRule(rule, current)) {
            return {};
        }
    }
    return UnicodeText::toUTF8(current);
}

bool SensitiveFilenameSanitizer::containsSensitiveContent(std::string_view utf8) {
    if (utf8.empty()) {
        return false;
    }
    const icu::UnicodeString text = UnicodeText::toUTF16(utf8);
    for (const Rule& rule : rules()) {
        const TextPattern::Scan scan = rule.regex.scan(text);
        if (scan.timedOut) {
            return true;
        }
        for (const TextPattern::Range& range : scan.matches) {
            if (rule.validate == nullptr ||
                rule.validate(UnicodeText::toUTF8(text.tempSubStringBetween(range.start, range.end)))) {
                return true;
            }
        }
    }
    return false;
}

bool SensitiveFilenameSanitizer::hasLetterAndNumber(std::string_view text) {
    const std::vector<std::string> characters = UnicodeText::graphemes(text);
    bool hasNumber = false;
    for (const std::string& character : characters) {
        if (UnicodeText::isNumberCharacter(character)) {
            hasNumber = true;
            break;
        }
    }
    if (!hasNumber) {
        return false;
    }
    for (const std::string& character : characters) {
        if (UnicodeText::isLetterCharacter(character)) {
            return true;
        }
    }
    return false;
}

} // namespace quillory
