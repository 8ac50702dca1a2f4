// SPDX-License-Identifier: GPL-3.0-or-later
#include "TopicSelector.h"
#include "RenameTestLines.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillory {
namespace {

using test::textLine;

TEST(TopicSelectorTest, CleaningAndShortening) {
    EXPECT_EQ(TopicSelector::cleanTopic("Invoice #INV-2024-0042 \xE2\x80\x93 Acme Cloud Services, Inc.",
                                        RenameCategory::invoice),
              "Acme Cloud Services");
    EXPECT_EQ(TopicSelector::cleanTopic("增值税电子普通发票 上海星巴克有限公司 合计 ¥35.00",
                                        RenameCategory::invoice),
              "上海星巴克");
    EXPECT_EQ(TopicSelector::cleanTopic("Page 3 of 9 - Total due 12:30 PM", RenameCategory::screenshot), "");
    // One- and two-letter Latin fragments go beside Chinese words, and only there.
    EXPECT_EQ(TopicSelector::cleanTopic("星巴克咖啡 bs", RenameCategory::receipt), "星巴克咖啡");
    EXPECT_EQ(TopicSelector::cleanTopic("Go to 星巴克 AWS x", RenameCategory::screenshot), "星巴克 AWS");
    EXPECT_EQ(TopicSelector::cleanTopic("Go Kart Club", RenameCategory::screenshot), "Go Kart Club");

    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"Quarterly Business Review Meeting Notes", "Quarterly Business Review"},
        {"One Two Three Four Five", "One Two Three Four"},
        {std::string(40, 'x'), std::string(28, 'x')},
        {"星巴克咖啡馆今天的早餐菜单非常丰富好吃", "星巴克咖啡馆今天的早餐菜"},
        {"星巴克 咖啡 拿铁 大杯", "星巴克 咖啡 拿铁"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TopicSelector::shortenTopic(c.text), c.expected) << c.text;
    }
}

TEST(TopicSelectorTest, LineShapes) {
    EXPECT_TRUE(TopicSelector::isMenuBarLine("File Edit View Window Help"));
    EXPECT_FALSE(TopicSelector::isMenuBarLine("File Edit"));
    EXPECT_TRUE(TopicSelector::isMenuBarLine("文件 编辑 视图"));
    EXPECT_TRUE(TopicSelector::isProse("It failed. Please try again"));
    EXPECT_TRUE(TopicSelector::isProse("one two three four five six seven eight"));
    EXPECT_FALSE(TopicSelector::isProse("see https://a.example.com/x.y.z now"));
    EXPECT_TRUE(TopicSelector::isProse("我们已经收到您的订单，将尽快发货"));
}

TEST(TopicSelectorTest, ScoringFactorsDecideBetweenCandidates) {
    // The higher line earns the 1.4 bonus; a seller (x1.5) or a brand (x1.8) still wins over it.
    EXPECT_EQ(TopicSelector::selectTopic({textLine("Fresh Roast Beans", 0.9, 0.5),
                                          textLine("Merchant: Blue Bottle Coffee", 0.8, 0.5)},
                                         RenameCategory::receipt, NameLanguage::en),
              "Blue Bottle Coffee");
    EXPECT_EQ(TopicSelector::selectTopic(
                  {textLine("Monthly plan details", 0.9, 0.5), textLine("Your Netflix membership", 0.8, 0.5)},
                  RenameCategory::screenshot, NameLanguage::en),
              "Netflix membership");
    // Without a factor the highest line wins even when it is not the most prominent.
    EXPECT_EQ(
        TopicSelector::selectTopic({textLine("Weekly Digest", 0.9, 0.4), textLine("Garden Tools", 0.5, 0.5)},
                                   RenameCategory::screenshot, NameLanguage::en),
        "Weekly Digest");
    // Over 40 characters score half: the shorter, lower line wins.
    EXPECT_EQ(TopicSelector::selectTopic({textLine("Abcdefghij Klmnopqrst Uvwxyzabcd Efghijklmn", 0.9, 0.5),
                                          textLine("Garden Tools", 0.5, 0.5)},
                                         RenameCategory::screenshot, NameLanguage::en),
              "Garden Tools");
    // Script fit (x0.85): a faint highest line takes the 1.4 bonus, so the two titles meet on equal terms and
    // the one listed first would win a tie.
    const OCRTextLine faintTop = textLine("Weekly", 0.95, 0.05);
    EXPECT_EQ(TopicSelector::selectTopic(
                  {faintTop, textLine("Garden Tools", 0.5, 0.5), textLine("园艺工具", 0.5, 0.5)},
                  RenameCategory::screenshot, NameLanguage::zh),
              "园艺工具");
    EXPECT_EQ(TopicSelector::selectTopic(
                  {faintTop, textLine("园艺工具", 0.5, 0.5), textLine("Garden Tools", 0.5, 0.5)},
                  RenameCategory::screenshot, NameLanguage::en),
              "Garden Tools");
}

TEST(TopicSelectorTest, PenaltiesLoseAgainstAnEqualPlainTitle) {
    // The penalised title is listed first and would win a tie; a faint highest line takes the 1.4 bonus.
    struct Case {
        const char* name;
        OCRTextLine penalised;
    };
    const Case cases[] = {
        {"low confidence (x0.6)", textLine("Garden Party", 0.5, 0.5, 0.4F)},
        {"prose (x0.7)", textLine("It rained. Then we left", 0.5, 0.5)},
        {"only two letters (x0.6)", textLine("Qz", 0.5, 0.5)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TopicSelector::selectTopic(
                      {textLine("Weekly", 0.95, 0.05), c.penalised, textLine("Garden Tools", 0.5, 0.5)},
                      RenameCategory::screenshot, NameLanguage::en),
                  "Garden Tools")
            << c.name;
    }
}

TEST(TopicSelectorTest, BrandPrefix) {
    EXPECT_EQ(
        TopicSelector::selectTopic({textLine("Grande Latte", 0.9, 1.0), textLine("Starbucks", 0.2, 0.1)},
                                   RenameCategory::receipt, NameLanguage::en),
        "Starbucks Grande Latte");
    EXPECT_EQ(TopicSelector::selectTopic({textLine("aws console", 0.9, 1.0), textLine("AWS", 0.2, 0.1)},
                                         RenameCategory::screenshot, NameLanguage::en),
              "aws console");
    EXPECT_EQ(
        TopicSelector::selectTopic({textLine("Team standup notes", 0.9, 1.0), textLine("Slack", 0.2, 0.1)},
                                   RenameCategory::chat, NameLanguage::en),
        "Team standup notes");
    // Nothing with two letters survives cleaning: the brand alone.
    EXPECT_EQ(
        TopicSelector::selectTopic({textLine("12306 88.00")}, RenameCategory::screenshot, NameLanguage::en),
        "12306");
    // A brand named only inside a personal block is not used.
    EXPECT_EQ(TopicSelector::selectTopic(
                  {textLine("Garden Tools", 0.9), textLine("Ship To:", 0.5), textLine("Ana at Tesla", 0.46)},
                  RenameCategory::order, NameLanguage::en),
              "Garden Tools");
}

// A page of prose read from a book: the running head, a section heading and paragraphs. Lines 1.15 % of the
// page high with 0.65 % between them; `heading` is placed below `before` prose lines, one line's space above
// it.
std::vector<OCRTextLine> bookPage(const std::string& heading, int before, double headingHeight = 0.0115) {
    const std::vector<std::string> prose = {
        "Methods of this kind group the parts of a problem into larger units that are",
        "homogeneous with respect to some property, such as cost, size, colour or texture.",
        "Unlike the approaches described earlier, which look for differences between",
        "the parts, they look for similarity within them.",
    };
    std::vector<OCRTextLine> lines;
    double top = 0.95;
    const auto add = [&](const std::string& text, double height, double after = 0.0065) {
        lines.push_back(OCRTextLine(text, 0.9F, NormalizedRect{0.1, top - height, 0.8, height}));
        top -= height + after;
    };
    add("132 CHAPTER 4 THE INDUSTRIAL REVOLUTION", 0.009, 0.03);
    for (int i = 0; i < before; ++i) {
        add(prose[static_cast<std::size_t>(i) % prose.size()], 0.0115);
    }
    top -= 0.015;
    add(heading, headingHeight, 0.012);
    for (int i = 0; i < 8; ++i) {
        add(prose[static_cast<std::size_t>(i) % prose.size()], 0.0115);
    }
    return lines;
}

TEST(TopicSelectorTest, AHeadingThatOpensProseIsTheTopic) {
    // Set no larger than the prose and below the first paragraph, the heading still wins over the running
    // head (the highest line) and over the prose.
    struct Case {
        const char* name;
        std::vector<OCRTextLine> lines;
        std::string expected;
    };
    const Case cases[] = {
        {"heading at the top", bookPage("4.3 Steam and coal", 0), "Steam coal"},
        {"heading under a paragraph", bookPage("Steam and coal", 6), "Steam coal"},
        {"larger heading", bookPage("Factories and towns", 4, 0.017), "Factories towns"},
        // A line that ends like a sentence is a paragraph's last line, not a heading: the running head stays.
        {"no heading", bookPage("the end of it all.", 4), "INDUSTRIAL REVOLUTION"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TopicSelector::selectTopic(c.lines, RenameCategory::screenshot, NameLanguage::en),
                  c.expected)
            << c.name;
    }
    const std::vector<bool> flags = TopicSelector::headings(bookPage("Steam and coal", 6));
    EXPECT_EQ(std::count(flags.begin(), flags.end(), true), 1);
    EXPECT_TRUE(flags.at(7));
    // Without three lines of prose nothing on the page is a heading.
    const std::vector<bool> none = TopicSelector::headings(
        {textLine("Garden Tools", 0.9), textLine("It rained. Then we left and went home", 0.8)});
    EXPECT_EQ(std::count(none.begin(), none.end(), true), 0);
    // Chapter and section numbers are no topic words.
    EXPECT_EQ(TopicSelector::cleanTopic("CHAPTER 12 Steam Power", RenameCategory::screenshot), "Steam Power");
    EXPECT_EQ(TopicSelector::cleanTopic("Section 2.1 Steam Power", RenameCategory::screenshot),
              "Steam Power");
    EXPECT_EQ(TopicSelector::cleanTopic("Appendix B Steam Power", RenameCategory::screenshot), "Steam Power");
    EXPECT_EQ(TopicSelector::cleanTopic("第三章 光合作用", RenameCategory::screenshot), "光合作用");
    EXPECT_EQ(TopicSelector::cleanTopic("Partial units", RenameCategory::screenshot), "Partial units");
}

TEST(TopicSelectorTest, IssuersAndDocumentNumbers) {
    // A company named by its legal form scores as a seller does (x1.5), over the higher label line.
    EXPECT_EQ(TopicSelector::selectTopic(
                  {textLine("Date of issue", 0.9, 0.5), textLine("Acme Cloud, Inc.", 0.8, 0.5)},
                  RenameCategory::invoice, NameLanguage::en),
              "Acme Cloud");

    struct Case {
        const char* name;
        std::vector<OCRTextLine> lines;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"after its label", {textLine("Invoice number INV-2026-0042")}, "INV-2026-0042"},
        {"after a hash", {textLine("Order #4821 confirmed")}, "4821"},
        {"in the cell after its label", {textLine("Invoice no.:", 0.8), textLine("A-10442", 0.8)}, "A-10442"},
        {"chinese", {textLine("订单编号：DD7731")}, "DD7731"},
        {"the first of several", {textLine("Receipt no. 77120"), textLine("Order #4821")}, "77120"},
        {"a date is none", {textLine("Invoice date 2026-03-15")}, std::nullopt},
        {"a year is none", {textLine("Invoice 2026")}, std::nullopt},
        {"a word is none", {textLine("Order confirmation")}, std::nullopt},
        {"no label, no number", {textLine("Room 4821")}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TopicSelector::documentIdentifier(c.lines), c.expected) << c.name;
    }
    // Only documents of their own kind carry their number in the topic; on other pages it names another one.
    const std::vector<OCRTextLine> invoice = {textLine("Acme Cloud", 0.9, 0.6),
                                              textLine("Invoice #1042", 0.8, 0.3)};
    EXPECT_EQ(TopicSelector::selectTopic(invoice, RenameCategory::invoice, NameLanguage::en),
              "Acme Cloud 1042");
    EXPECT_EQ(TopicSelector::selectTopic(invoice, RenameCategory::screenshot, NameLanguage::en),
              "Acme Cloud");
    EXPECT_EQ(TopicSelector::selectTopicParts(invoice, RenameCategory::invoice, NameLanguage::en).identifier,
              "1042");
}

TEST(TopicSelectorTest, CodeAndErrorTopics) {
    EXPECT_EQ(TopicSelector::codeTopic({textLine("x = 1", 0.5, 0.2), textLine("main.py", 0.9, 0.9)}),
              "main py");
    EXPECT_EQ(TopicSelector::codeTopic({textLine("def load_config(path):")}), "load_config");
    EXPECT_EQ(TopicSelector::codeTopic({textLine("hello")}), std::nullopt);

    struct Case {
        const char* line;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"Uncaught TypeError: Cannot read properties of undefined (reading 'map')", "TypeError undefined"},
        {"ModuleNotFoundError: No module named x", "ModuleNotFoundError module"},
        {"NullPointerException", "NullPointerException"},
        {"java.lang.IllegalStateException： 状态错误", "IllegalStateException 状态错误"},
        {"no error type here", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TopicSelector::errorTopic({textLine(c.line)}), c.expected) << c.line;
    }
    EXPECT_EQ(TopicSelector::selectTopic({textLine("TypeError: x is undefined")}, RenameCategory::error,
                                         NameLanguage::en),
              "TypeError undefined");
}

} // namespace
} // namespace quillory
