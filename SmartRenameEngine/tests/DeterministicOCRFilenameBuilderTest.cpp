// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeterministicOCRFilenameBuilder.h"
#include "FilenameValidator.h"
#include "RenameTestLines.h"
#include "UnicodeText.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quillory {
namespace {

using Builder = DeterministicOCRFilenameBuilder;
using test::midMarch2026;
using test::textLine;

// Runs the whole builder on one fixed date, which is why each expected name in these tests starts
// with "2026-03_". The defaults stand for a screenshot with no preferred language, so a case
// passes only what differs from that.
std::string nameOf(const std::vector<OCRTextLine>& lines,
                   std::optional<std::string_view> language = std::nullopt, bool isDocument = false) {
    return Builder::build(lines, midMarch2026(), language, isDocument);
}

// A page without text still gets a name: the month and a fallback label. The flag turns that label
// from Screenshot into Document, and a "zh" preference replaces it with the Chinese word. With
// neither text nor preference the name is English.
TEST(DeterministicOCRFilenameBuilderTest, PagesWithoutUsableText) {
    EXPECT_EQ(nameOf({}), "2026-03_Screenshot");
    EXPECT_EQ(nameOf({}, std::nullopt, true), "2026-03_Document");
    EXPECT_EQ(nameOf({}, "zh"), "2026-03_截图");
    // Lines that scrub to nothing behave as no lines.
    EXPECT_EQ(nameOf({textLine("ana.lopez@example.com"), textLine("   ")}), "2026-03_Screenshot");
}

// An expected nullopt means that no category reached its minimum, which is a result of its own and
// not a failure. The cases sit on both sides of the limits, so a changed weight or minimum shows
// up here.
TEST(DeterministicOCRFilenameBuilderTest, CategoryDetection) {
    struct Case {
        const char* name;
        std::vector<OCRTextLine> lines;
        std::optional<RenameCategory> expected;
    };
    // Pages for the limit on code lines: 3 of 10 is enough, 2 of 10 is not, and neither is 4 of
    // 20. The last has more code lines than the first but a smaller share (20 % against 30 %), so
    // the count alone can't decide.
    std::vector<OCRTextLine> tenWithThreeCode;
    std::vector<OCRTextLine> tenWithTwoCode;
    std::vector<OCRTextLine> twentyWithFourCode;
    for (int i = 0; i < 20; ++i) {
        const bool code = i < 4;
        // The prominence of 0 is the same for each line of these pages, so the share of code lines
        // makes the difference between them and not their size.
        const OCRTextLine line = textLine(code ? "return value;" : "plain words", 0.5, 0.0);
        if (i < 10) {
            // Row 3 is already a code line here, because the flag above covers rows 0 to 3. It has
            // to be replaced by plain words, or this page would hold four code lines and miss the
            // limit it tests.
            tenWithThreeCode.push_back(i < 3 ? line : textLine("plain words", 0.5, 0.0));
            tenWithTwoCode.push_back(i < 2 ? line : textLine("plain words", 0.5, 0.0));
        }
        twentyWithFourCode.push_back(line);
    }
    // One keyword shows the weighting: "Invoice" counts 2 on a prominent line and is found, but 1
    // where all prominences are 0 and is not. In the tie, "receipt delivery" holds a word for each
    // of two categories. In the last case the short keyword also lies inside the longer one.
    const Case cases[] = {
        {"no lines", {}, std::nullopt},
        {"one prominent keyword weighs 2", {textLine("Invoice", 0.5, 0.4)}, RenameCategory::invoice},
        {"all prominences 0: weight 1, below the minimum", {textLine("Invoice", 0.5, 0.0)}, std::nullopt},
        {"error type counts twice, doubled by weight",
         {textLine("TypeError: x is undefined", 0.5, 0.3)},
         RenameCategory::error},
        {"one address with weight 2", {textLine("www.example.com", 0.5, 0.3)}, RenameCategory::webPage},
        {"one web word alone is no web page", {textLine("Sign in now", 0.5, 0.3)}, std::nullopt},
        {"three code lines of ten", tenWithThreeCode, RenameCategory::code},
        {"two code lines", tenWithTwoCode, std::nullopt},
        {"four code lines of twenty", twentyWithFourCode, std::nullopt},
        {"tie goes to the earlier category",
         {textLine("receipt delivery", 0.5, 0.3)},
         RenameCategory::receipt},
        {"chinese keywords count once each",
         {textLine("增值税电子普通发票 发票", 0.5, 0.3)},
         RenameCategory::invoice},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Builder::detectCategory(c.lines), c.expected) << c.name;
    }
}

// Follows pages from their lines to the finished name: month, label, topic and, where there is
// one, the document's number. The expected strings depend on several steps at once, so a change to
// scoring, cleaning or shortening can show up here.
TEST(DeterministicOCRFilenameBuilderTest, NamesOfTypicalPages) {
    struct Case {
        const char* name;
        std::vector<OCRTextLine> lines;
        // With nullopt the text itself decides the language. A given "zh" wins over it: a page
        // that says only "Invoice" is named 发票, and the English keyword doesn't come back as its
        // topic.
        std::optional<std::string_view> language;
        std::string expected;
    };
    // In the first case "Services" would make the name 49 characters long; without it the name has
    // 40 and keeps its whole number. In the Chinese receipts the shop gives the topic although the
    // line about the payment is more prominent, and the amount stays out.
    const Case cases[] = {
        {"invoice with seller",
         {textLine("INVOICE", 0.95, 0.6), textLine("Invoice #INV-2024-0042", 0.85, 0.3),
          textLine("Vendor: Acme Cloud Services, Inc.", 0.8, 0.3), textLine("Bill To:", 0.6, 0.2),
          textLine("Ana Lopez", 0.56, 0.2), textLine("Total: $120.00", 0.3, 0.2)},
         std::nullopt,
         "2026-03_Invoice_Acme_Cloud_INV-2024-0042"},
        {"error dialog",
         {textLine("TypeError: x is undefined", 0.8, 0.5)},
         std::nullopt,
         "2026-03_Error_TypeError_undefined"},
        {"chinese receipt",
         {textLine("支付成功", 0.9, 0.6), textLine("星巴克咖啡", 0.8, 0.4), textLine("¥35.00", 0.7, 0.5),
          textLine("收货地址：", 0.5, 0.2), textLine("上海市浦东新区世纪大道", 0.46, 0.2)},
         std::nullopt,
         "2026-03_收据_星巴克咖啡"},
        {"preferred chinese over english text", {textLine("Invoice", 0.5, 0.4)}, "zh", "2026-03_发票"},
        {"mixed text leans chinese", {textLine("AWS 发票", 0.5, 0.4)}, std::nullopt, "2026-03_发票_AWS"},
        {"chinese receipt with a glued label and a fragment",
         {textLine("支付成功", 0.9, 0.5), textLine("商户名称星巴克咖啡 bs", 0.8, 0.4),
          textLine("交易金额 ¥35.00", 0.7, 0.3), textLine("交易时间 2026-03-14 09:12", 0.6, 0.3)},
         std::nullopt,
         "2026-03_收据_星巴克咖啡"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nameOf(c.lines, c.language), c.expected) << c.name;
    }
    // Looks at the parts before they are joined. The topic is "AWS" alone, so the keyword 发票 has
    // already left the topic and serves only as the label.
    const Builder::Candidate candidate =
        Builder::buildCandidate({textLine("AWS 发票", 0.5, 0.4)}, midMarch2026(), std::nullopt, false);
    EXPECT_EQ(candidate.language, NameLanguage::zh);
    EXPECT_EQ(candidate.category, RenameCategory::invoice);
    EXPECT_EQ(candidate.topic, "AWS");
}

TEST(DeterministicOCRFilenameBuilderTest, SecretsInShapesOfRealScreensNeverReachTheName) {
    struct Case {
        std::vector<OCRTextLine> lines;
        // Pieces of each secret and not the whole, because a name that kept only part of it would
        // still leak. "_44" catches a country code left behind as a word of its own.
        std::vector<std::string> leaks;
        std::string expected;
    };
    const Case cases[] = {
        // "Contact" and "Phone" are personal labels: left bare, they are dropped too.
        {{textLine("Contact josé@example.com", 0.9, 0.6)}, {"josé", "example"}, "2026-03_Screenshot"},
        {{textLine("password: hunter2secret", 0.9, 0.6), textLine("Account Settings", 0.8, 0.4)},
         {"hunter2"},
         "2026-03_Screenshot_Account_Settings"},
        {{textLine("Support", 0.95, 0.3), textLine("Phone +44 20 7946 0958", 0.9, 0.6)},
         {"7946", "0958", "_44"},
         "2026-03_Screenshot_Support"},
        {{textLine("STRIPE_SECRET_KEY=abcdef123456", 0.9, 0.6), textLine("Environment", 0.5, 0.3)},
         {"abcdef"},
         "2026-03_Screenshot_Environment"},
        // What is left of a line that held a secret is no topic: not "您的" ("your").
        {{textLine("您的验证码是 482913", 0.9, 0.6), textLine("短信", 0.5, 0.3)},
         {"482913"},
         "2026-03_截图_短信"},
    };
    for (const Case& c : cases) {
        const std::string name = nameOf(c.lines);
        for (const std::string& leak : c.leaks) {
            EXPECT_EQ(name.find(leak), std::string::npos) << name;
        }
        // The exact name also catches what the search for leaks can't: harmless leftovers of the
        // line, or a good topic lost together with the secret.
        EXPECT_EQ(name, c.expected);
    }
}

// The words left on a line whose secret was removed, and a bare label whose value below was removed whole,
// say nothing about the page; the document's own heading, issuer and number do.
TEST(DeterministicOCRFilenameBuilderTest, LinesThatHeldASecretGiveNoTopicWords) {
    struct Case {
        const char* name;
        std::vector<OCRTextLine> lines;
        std::string expected;
    };
    // Joined at run time, so that no complete key-shaped literal stands in the source, where a
    // scanner for secrets could report it.
    const std::string key = std::string("sk") + "_live_" + "51Hx9TqLkE2bZ8yVd3Wn";
    // In each case the line with the secret, or its label, is at least as prominent as the line
    // that should give the topic. In the second it is 0.8 against 0.5, so choosing by prominence
    // alone would fail. In the third, "Billing" is used up by the label Bill and only "overview"
    // remains as topic.
    const Case cases[] = {
        {"an invoice with a card and a key in its footer",
         {textLine("Invoice", 0.95, 0.6), textLine("Invoice number INV-2026-0042", 0.9, 0.3),
          textLine("Acme Cloud, Inc.", 0.8, 0.3), textLine("Amount due $49.00", 0.5, 0.3),
          textLine("Paid with Visa 4242 4242 4242 4242 \xE2\x80\xA2 API key " + key, 0.1, 0.5)},
         "2026-03_Invoice_Acme_Cloud_INV-2026-0042"},
        {"an account number read as the page's largest line",
         {textLine("IBAN DE89 3704 0044 0532 0130 00", 0.95, 0.8),
          textLine("Transfer confirmation", 0.8, 0.5)},
         "2026-03_Screenshot_Transfer_confirmation"},
        {"a label whose value below was removed",
         {textLine("Card number:", 0.95, 0.6), textLine("4242 4242 4242 4242", 0.91, 0.6),
          textLine("Billing overview", 0.5, 0.3)},
         "2026-03_Bill_overview"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nameOf(c.lines), c.expected) << c.name;
    }
}

// What recognition reports of real pages: a form's columns on one line with blanks between them, Chinese
// fields run together, a book page with a heading.
TEST(DeterministicOCRFilenameBuilderTest, PagesAsRecognitionReadsThem) {
    // Takes the top edge of a line, while the rectangle starts at its lower edge and y grows
    // upwards: a top of 0.89 with a height of 0.02 gives y = 0.87. The cases can so be written in
    // reading order, with falling tops.
    const auto line = [](std::string text, double x, double top, double height) {
        return OCRTextLine(std::move(text), 0.95F, NormalizedRect{x, top - height, 0.85, height});
    };
    struct Case {
        const char* name;
        std::vector<OCRTextLine> lines;
        std::string expected;
        // Words of the other party or of a person on the page. They can share a line with the
        // issuer, as "Bill to" and the Chinese buyer do, so taking the whole line would bring them
        // into the name.
        std::vector<std::string> absent;
    };
    // The book's heading is 0.017 high against 0.011 for the text, has a gap of 0.052 above it and
    // four lines of running text below. Its "4.3" is dropped. With "Screenshot" the name would
    // have 44 characters, so that label goes and 33 remain.
    const Case cases[] = {
        {"invoice without its issuer's logo read",
         {line("Invoice", 0.07, 0.89, 0.02), line("Invoice number INV-2026-0042", 0.07, 0.84, 0.008),
          line("Date due       December 17, 2026", 0.07, 0.81, 0.009),
          line("Acme Cloud, Inc.                          Bill to", 0.07, 0.76, 0.0105),
          line("354 Oyster Point Blvd                   Jane Cooper", 0.07, 0.75, 0.0105),
          line("South San Francisco, CA 94080      742 Evergreen Terrace", 0.07, 0.73, 0.0105),
          line("Springfield, OR 97403", 0.52, 0.715, 0.0105)},
         "2026-03_Invoice_Acme_Cloud_INV-2026-0042",
         {"Jane", "Cooper", "Evergreen", "Springfield"}},
        {"chinese electronic invoice",
         {line("电子发票（普通发票）", 0.34, 0.88, 0.04),
          line("发票号码：24312000000012345678", 0.7, 0.77, 0.02),
          line("购买方信息名称 : 张伟销售方信息名称 : 上海星巴克咖啡经营有限公司", 0.06, 0.63, 0.024),
          line("*餐饮服务*餐费次          1             33.02", 0.06, 0.4, 0.036),
          line("开票人 : 刘洋", 0.06, 0.18, 0.024)},
         "2026-03_发票_上海星巴克咖啡经营",
         {"张伟", "刘洋"}},
        {"book page",
         {line("132              CHAPTER 4 IMAGE SEGMENTATION", 0.11, 0.94, 0.008),
          line("4.3 Region-based segmentation", 0.11, 0.88, 0.017),
          line("Region-based methods group pixels into regions that are homogeneous", 0.11, 0.84, 0.011),
          line("with respect to some property, such as intensity, colour or texture.", 0.11, 0.82, 0.011),
          line("Unlike edge-based methods, which look for discontinuities between", 0.11, 0.80, 0.011),
          line("regions, they look for similarity within them. The simplest of these", 0.11, 0.78, 0.011)},
         "2026-03_Region-based_segmentation",
         {}},
    };
    for (const Case& c : cases) {
        const std::string name = nameOf(c.lines);
        EXPECT_EQ(name, c.expected) << c.name;
        for (const std::string& word : c.absent) {
            EXPECT_EQ(name.find(word), std::string::npos) << c.name << ": " << name;
        }
    }
}

// Over 42 characters a name loses whole words, least telling first; the validator's cut is the last resort.
TEST(DeterministicOCRFilenameBuilderTest, LongNamesLoseWholeWords) {
    struct Case {
        const char* label;
        std::vector<std::string> words;
        // Empty when the document has no number. Otherwise the last topic words are given up
        // before it is.
        const char* identifier;
        // True for a label that only says the page has no category. It may be dropped whole to
        // save topic words; a real category stays, and a word goes instead.
        bool fallbackLabel;
        std::string expected;
    };
    // Acme with all four words would be 56 characters: without "Europe" 49, without "Services" 40,
    // which fits. The single long word can't be dropped that way: even without the number the name
    // has 50 characters, so the word is cut to 26 letters, which gives exactly 42.
    const Case cases[] = {
        {"Screenshot", {"Region-based", "segmentation"}, "", true, "2026-03_Region-based_segmentation"},
        {"Statement", {"Region-based", "segmentation"}, "", false, "2026-03_Statement_Region-based"},
        {"Invoice",
         {"Acme", "Cloud", "Services", "Europe"},
         "INV-2026-0042",
         false,
         "2026-03_Invoice_Acme_Cloud_INV-2026-0042"},
        {"Invoice", {"Acme"}, "INV-2026-0042", false, "2026-03_Invoice_Acme_INV-2026-0042"},
        {"Invoice",
         {"Supercalifragilisticexpialidocious"},
         "INV-2026-0042",
         false,
         "2026-03_Invoice_Supercalifragilisticexpial"},
    };
    for (const Case& c : cases) {
        // Calls the fitting step directly, so the words arrive as written here, without the
        // selection and cleaning of a topic.
        const std::string name =
            Builder::fittedName("2026-03", c.label, c.words, c.identifier, c.fallbackLabel);
        EXPECT_EQ(name, c.expected);
        EXPECT_LE(UnicodeText::graphemeCount(name), FilenameValidator::maxLength);
    }
}

// Here each line holds a secret of another kind and no harmless line offers a topic. Only the
// absence of the pieces is checked, not the exact name.
TEST(DeterministicOCRFilenameBuilderTest, SecretsNeverReachTheName) {
    const std::string key = std::string("gh") + "p_" + "A1b2C3d4E5f6G7h8J9k0xyz";
    const std::vector<OCRTextLine> lines = {
        textLine("Deploy key " + key, 0.95, 0.8),
        textLine("Contact ana.lopez@example.com", 0.9, 0.7),
        textLine("Card 4111 1111 1111 1111", 0.85, 0.7),
        textLine("Call +1 415 555 2671", 0.8, 0.7),
    };
    const std::string name = nameOf(lines);
    for (const char* leaked : {"A1b2C3", "ana", "lopez", "4111", "2671"}) {
        EXPECT_EQ(name.find(leaked), std::string::npos) << name;
    }
}

// No exact names here, only rules that must hold for whatever the page contains.
TEST(DeterministicOCRFilenameBuilderTest, HostileTextAlwaysGivesAValidStem) {
    // Three emoji held together by two joiners: one character to the reader but 18 bytes. Such
    // text can stay within the limit on characters and still pass the one on bytes, so both are
    // checked below.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    std::string longWords;
    while (longWords.size() < (1 << 20)) {
        longWords += "lorem ipsum ";
    }
    // The text with a NUL is given its length, because a string built from the bare literal would
    // end at that NUL, after "a".
    const std::vector<std::string> texts = {
        "\xFF\xFE\xC3",                     // ill-formed UTF-8
        "\xED\xA0\x80\xED\xBF\xBF",         // encoded lone surrogates
        std::string("a\0b\x01\x1B[31m", 8), // NUL and control characters
        "\xE2\x80\xAE"
        "gpj.exe\xE2\x80\xAC",                                     // bidi override
        family + family + "\xE2\x80\x8D",                          // emoji sequences and a stray joiner
        "发票Invoice混合Text星巴克Starbucks",                      // mixed Han and Latin
        "1234567",                                                 // digits only
        "!!!?!?///...---",                                         // punctuation only
        "../../../etc/passwd",                                     // path traversal
        ".bashrc",                                                 // leading dot
        longWords,                                                 // a megabyte of words
        std::string(1 << 20, 'a'),                                 // a megabyte of one token
        std::string(900, '-') + "1" + std::string(900, '_') + "2", // identifier-shaped, backtracks badly
    };
    for (const std::string& text : texts) {
        for (std::optional<std::string_view> language :
             {std::optional<std::string_view>(), std::optional<std::string_view>("zh")}) {
            // The same text stands on the page twice, with different position and prominence, so
            // no better line can take its place as the topic.
            const std::string name = nameOf({textLine(text, 0.9, 0.5), textLine(text, 0.5, 0.2)}, language);
            // Cut to 40 bytes, since two of the texts are a megabyte long and would flood the
            // message of a failure.
            SCOPED_TRACE(text.substr(0, 40));
            EXPECT_FALSE(name.empty());
            EXPECT_EQ(name.find('/'), std::string::npos);
            // Searches for the character itself. Written as the string "\0" it would be an empty
            // search text, which is found in every name.
            EXPECT_EQ(name.find('\0'), std::string::npos);
            EXPECT_NE(name.front(), '.');
            EXPECT_EQ(UnicodeText::valid(name), name);
            EXPECT_LE(UnicodeText::graphemeCount(name), FilenameValidator::maxLength);
            EXPECT_LE(name.size(), FilenameValidator::maxBytes);
            // The month has to survive even when the text gives nothing usable or the name is cut
            // to its limit.
            EXPECT_TRUE(name.starts_with("2026-03_")) << name;
        }
    }
}

} // namespace
} // namespace quillory
