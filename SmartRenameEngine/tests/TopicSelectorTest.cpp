// SPDX-License-Identifier: GPL-3.0-or-later
#include "TopicSelector.h"
#include "RenameTestLines.h"

#include <gtest/gtest.h>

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
