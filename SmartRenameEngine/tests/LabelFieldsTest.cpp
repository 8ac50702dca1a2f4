// SPDX-License-Identifier: GPL-3.0-or-later
#include "LabelFields.h"
#include "RenameTestLines.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

using test::textLine;
using Role = LabelFields::FieldRole;

// A line in one column of a form: a third of the page wide from `x`.
OCRTextLine cell(std::string text, double x, double top) {
    // The rectangle is placed by its upper edge: top 0.90 gives a box from 0.87 to 0.90, and a
    // larger value lies higher on the page. Cells at x 0.05 and 0.55 reach to 0.40 and 0.90, so
    // the two columns used below don't overlap.
    return OCRTextLine(std::move(text), 0.9F, NormalizedRect{x, top - 0.03, 0.35, 0.03}, 0.5);
}

std::vector<std::string> textsOf(const std::vector<OCRTextLine>& lines) {
    std::vector<std::string> texts;
    for (const OCRTextLine& line : lines) {
        texts.push_back(line.text);
    }
    return texts;
}

TEST(LabelFieldsTest, ParsingFields) {
    struct Case {
        const char* text;
        std::optional<LabelFields::Field> expected;
    };
    // An ASCII colon normally needs a space after it, which keeps "12:30" and web addresses from
    // being read as fields; "Phone:555 0100" passes without one because its label is known. The
    // full-width colon needs no space. Five words are already too many for a label. An empty value
    // is allowed after a colon ("Bill To:"), but a glued Chinese label without a value is no
    // field.
    const Case cases[] = {
        {"Total: 12.50", LabelFields::Field{"Total", "12.50", Role::other}},
        {"Total:12.50", std::nullopt},
        {"https://example.com/path", std::nullopt},
        {"电话：13800138000", LabelFields::Field{"电话", "13800138000", Role::personal}},
        {"Phone:555 0100", LabelFields::Field{"Phone", "555 0100", Role::personal}},
        {"客户端：Linux", LabelFields::Field{"客户端", "Linux", Role::other}},
        {"销售方：星巴克咖啡", LabelFields::Field{"销售方", "星巴克咖啡", Role::seller}},
        {"Bill To:", LabelFields::Field{"Bill To", "", Role::personal}},
        {"12:30", std::nullopt},
        {"A label that is far too long: x", std::nullopt},
        {"one two three four five: x", std::nullopt},
        {"no colon here", std::nullopt},
        // Chinese labels that recognition glued to their value: separated as with a colon.
        {"商户名称星巴克咖啡 bs", LabelFields::Field{"商户名称", "星巴克咖啡 bs", Role::seller}},
        {"收货人 张伟", LabelFields::Field{"收货人", "张伟", Role::personal}},
        {"订单号20240315", LabelFields::Field{"订单号", "20240315", Role::other}},
        {"商户名称", std::nullopt},
        {"商家优惠", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LabelFields::parseField(c.text), c.expected) << c.text;
    }
}

TEST(LabelFieldsTest, LabelRoles) {
    struct Case {
        const char* label;
        Role expected;
    };
    // Personal wins when a label names both parties, as in "买方/卖方". Matching can't be a plain
    // substring search: "商户名称" contains "户名", which is personal by itself, yet must be a seller
    // label, and "地址栏" stays other although it starts with the word for address.
    const Case cases[] = {
        {"Bill To", Role::personal},
        {"Ship to address", Role::personal},
        {"Billing Address", Role::personal},
        {"E-Mail", Role::personal},
        {"work phone", Role::personal},
        {"买方/卖方", Role::personal},
        {"收货地址", Role::personal},
        {"Vendor", Role::seller},
        {"Issued by", Role::seller},
        {"Payee name", Role::seller},
        {"Sold by", Role::seller},
        {"Authorised seller", Role::seller},
        {"开票单位", Role::seller},
        {"地址栏", Role::other},
        {"Total", Role::other},
        {"Username hint", Role::other},
        {"商户名称", Role::seller},
        {"户名", Role::personal},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LabelFields::role(c.label), c.expected) << c.label;
    }
    // Lower-cases the label and removes the parentheses but keeps the hyphen, so lists of known
    // labels have to spell "e-mail" with it.
    EXPECT_EQ(LabelFields::normalizedLabel("E-Mail Address (home)"), "e-mail address home");
}

TEST(LabelFieldsTest, PersonalLabelLinesAndGreetings) {
    // The label must fill the line; surrounding spaces and a colon of either width are ignored.
    for (const char* text : {"Bill To", "Bill To:", "收货人：", "Contact", "  Ship to  "}) {
        EXPECT_TRUE(LabelFields::isPersonalLabelLine(text)) << text;
    }
    // Starting with a personal label is not enough: "Bill to the order of Acme Ltd" goes on as a
    // sentence and must be kept.
    for (const char* text : {"Total", "Bill to the order of Acme Ltd", "Amount:"}) {
        EXPECT_FALSE(LabelFields::isPersonalLabelLine(text)) << text;
    }
    EXPECT_TRUE(LabelFields::isGreeting("Dear Sir,"));
    EXPECT_TRUE(LabelFields::isGreeting("尊敬的客户"));
    // The greeting word must end at a word boundary, or company names such as this one would be
    // lost.
    EXPECT_FALSE(LabelFields::isGreeting("Dearborn Motors"));
}

// removingPersonalLines drops a personal label together with the value lines that belong to it,
// judged by position as well as by text. A block ends at a large vertical gap, at another field,
// or after four lines. In "multi-line address" the lines are 0.04 apart down to 0.78, so the next
// one at 0.40 is outside the block and stays.
TEST(LabelFieldsTest, RemovingPersonalLines) {
    struct Case {
        const char* name;
        std::vector<OCRTextLine> lines;
        std::vector<std::string> kept;
    };
    // A bare label takes the lines after it, but a label with its value on the same line takes
    // only itself: "Name: Ana Lopez" goes and "Acme Cloud" just below stays. Where two columns
    // share a height, the left cells survive although they come between the label and its value in
    // reading order.
    const Case cases[] = {
        {"label and its value line",
         {textLine("Bill To:", 0.9), textLine("Ana Lopez", 0.86), textLine("Total: 12.50", 0.5)},
         {"Total: 12.50"}},
        {"a personal field with its value drops only itself",
         {textLine("Name: Ana Lopez", 0.9), textLine("Acme Cloud", 0.86)},
         {"Acme Cloud"}},
        {"greeting", {textLine("Dear Sir,", 0.9), textLine("Quarterly report", 0.8)}, {"Quarterly report"}},
        {"seller field stays", {textLine("Vendor: Acme", 0.9)}, {"Vendor: Acme"}},
        {"two label lines, then the value",
         {textLine("Contact", 0.9), textLine("Phone", 0.86), textLine("Ana Lopez", 0.82),
          textLine("Order 5", 0.3)},
         {"Order 5"}},
        // The whole address block after a bare label goes, not only its first line.
        {"multi-line address",
         {textLine("Bill To:", 0.90), textLine("Ana Lopez", 0.86), textLine("12 Rose Street", 0.82),
          textLine("Springfield 4021", 0.78), textLine("Thank you for shopping", 0.40)},
         {"Thank you for shopping"}},
        {"chinese address block",
         {textLine("收货地址：", 0.90), textLine("上海市浦东新区", 0.86), textLine("世纪大道100号", 0.82),
          textLine("星巴克咖啡", 0.30)},
         {"星巴克咖啡"}},
        {"a field ends the block",
         {textLine("Ship to:", 0.90), textLine("Ana Lopez", 0.86), textLine("Order: 42A", 0.82),
          textLine("Blue Bottle", 0.78)},
         {"Order: 42A", "Blue Bottle"}},
        {"at most four value lines",
         {textLine("Bill To:", 0.90), textLine("l1", 0.86), textLine("l2", 0.82), textLine("l3", 0.78),
          textLine("l4", 0.74), textLine("l5", 0.70)},
         {"l5"}},
        // Two columns read across the page: the label's value is what lies in its column, all of it.
        {"two columns",
         {cell("Acme Cloud, Inc.", 0.05, 0.90), cell("Bill to", 0.55, 0.90),
          cell("12 Harbour Road", 0.05, 0.86), cell("Ana Lopez", 0.55, 0.86), cell("Bristol", 0.05, 0.82),
          cell("12 Rose Street", 0.55, 0.82), cell("Springfield 4021", 0.55, 0.78),
          cell("Pro plan", 0.05, 0.60)},
         {"Acme Cloud, Inc.", "12 Harbour Road", "Bristol", "Pro plan"}},
        {"the value right of its label",
         {cell("Customer:", 0.05, 0.90), cell("Ana Lopez", 0.55, 0.90), cell("Order summary", 0.05, 0.80)},
         {"Order summary"}},
        // Under the buyer's heading the name field is the buyer's; the seller's heading ends the buyer's
        // part.
        {"party headings",
         {textLine("购买方信息", 0.90), textLine("名称：张伟", 0.86), textLine("销售方信息", 0.82),
          textLine("名称：上海星巴克咖啡经营有限公司", 0.78)},
         {"销售方信息", "名称：上海星巴克咖啡经营有限公司"}},
    };
    for (const Case& c : cases) {
        // Comparing whole lists also checks that the surviving lines keep their order.
        EXPECT_EQ(textsOf(LabelFields::removingPersonalLines(c.lines)), c.kept) << c.name;
    }
}

TEST(LabelFieldsTest, TitleSources) {
    // Six lines give four sources. The bare seller label passes its role to the next line and
    // yields no source itself, the personal "Name" field is left out, "Total" contributes its
    // value, and "Subtotal:", having no value, contributes its label.
    const auto sources = LabelFields::titleSources(
        {textLine("销售方："), textLine("星巴克咖啡"), textLine("Name: Ana"), textLine("Total: 12.50"),
         textLine("Subtotal:"), textLine("Merchant: Blue Bottle")});
    // An assertion rather than an expectation, because the checks below index into the result.
    ASSERT_EQ(sources.size(), 4U);
    EXPECT_EQ(sources[0].text, "星巴克咖啡");
    EXPECT_TRUE(sources[0].isSeller);
    EXPECT_EQ(sources[1].text, "12.50");
    EXPECT_FALSE(sources[1].isSeller);
    EXPECT_EQ(sources[2].text, "Subtotal");
    EXPECT_EQ(sources[3].text, "Blue Bottle");
    EXPECT_TRUE(sources[3].isSeller);

    // A seller's heading on its own line: its name field below is the seller's.
    const auto headed = LabelFields::titleSources(
        {textLine("销售方信息"), textLine("名称：上海星巴克咖啡经营有限公司"), textLine("Seller"),
         textLine("Company: Acme Ltd"), textLine("Company: Globex")});
    // The two headings produce no source themselves, so five lines give three.
    ASSERT_EQ(headed.size(), 3U);
    EXPECT_EQ(headed[0].text, "上海星巴克咖啡经营有限公司");
    EXPECT_TRUE(headed[0].isSeller);
    EXPECT_EQ(headed[1].text, "Acme Ltd");
    EXPECT_TRUE(headed[1].isSeller);
    // A seller heading covers just the first field below it: "Company: Acme Ltd" uses it up, and
    // the next "Company" counts as an ordinary field.
    EXPECT_FALSE(headed[2].isSeller);
}

TEST(LabelFieldsTest, ChineseFieldsRunTogetherAreCutAtTheirPartyLabels) {
    struct Case {
        const char* text;
        std::vector<std::string> parts;
    };
    // A cut is made before a party label when a field stands before it and another follows. The
    // first row holds buyer and seller in one line; since personal lines are removed whole,
    // leaving it uncut would lose the seller along with the buyer. The pieces keep their text
    // unchanged, including the spaces around the colon.
    const Case cases[] = {
        {"购买方信息名称 : 张伟销售方信息名称 : 上海星巴克咖啡经营有限公司",
         {"购买方信息名称 : 张伟", "销售方信息名称 : 上海星巴克咖啡经营有限公司"}},
        {"销售方：上海收款方科技", {"销售方：上海收款方科技"}},       // no field follows the party word
        {"购买方信息名称", {"购买方信息名称"}},                       // no field before it
        {"Bill to: Ana Seller: Acme", {"Bill to: Ana Seller: Acme"}}, // only Chinese runs are cut
    };
    for (const Case& c : cases) {
        // Text without a cut comes back as a list of one, not as an empty list.
        EXPECT_EQ(LabelFields::splitAtPartyLabels(c.text), c.parts) << c.text;
    }
}

} // namespace
} // namespace quillory
