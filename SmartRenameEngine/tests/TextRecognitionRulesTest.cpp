// SPDX-License-Identifier: GPL-3.0-or-later
// The pure rules of text recognition: reading order, joined text, prominence, page sizes, Han blanks.
#include "RecognitionImage.h"
#include "TextRecognitionService.h"
#include "TextRecognizer.h"

#include <gtest/gtest.h>

using namespace quillory;

namespace {

// Checks the rules of text recognition against tables of inputs and expected results. The boxes
// use page fractions with y growing upwards, so a line with a higher top edge is read earlier. In
// joined text a space separates lines of one row and a line break separates rows.
OCRTextLine line(const std::string& text, double x, double y, double width, double height) {
    return OCRTextLine(text, 0.5f, NormalizedRect{x, y, width, height});
}

} // namespace

TEST(RecognitionReadingOrder, RowsAndJoinedText) {
    struct Case {
        const char* what;
        std::vector<OCRTextLine> lines;
        const char* joined;
    };
    // A line joins a row when its vertical middle lies within the box of the line that opened the
    // row, edges included. "next" has its middle at 0.418 + 0.081 = 0.499, just under the band
    // from 0.5 to 0.6, while "b" sits at exactly 0.5 and joins. In the case with A, B and C, B
    // joins at 0.52, but C at 0.475 lies within B's box only and so opens a new row.
    const std::vector<Case> cases = {
        {"nothing", {}, ""},
        {"two words on one line with slightly different heights, left first",
         {line("world", 0.5, 0.80, 0.2, 0.05), line("hello", 0.1, 0.79, 0.2, 0.07)},
         "hello world"},
        {"middle just below the band opens a new row although the boxes overlap",
         {line("top", 0.1, 0.5, 0.3, 0.1), line("next", 0.1, 0.418, 0.3, 0.162)},
         "top\nnext"},
        {"middle exactly on the band's edge joins the row",
         {line("a", 0.1, 0.5, 0.3, 0.1), line("b", 0.5, 0.4, 0.3, 0.2)},
         "a b"},
        {"two columns at the same heights mix, left column first",
         {line("R1", 0.55, 0.8, 0.3, 0.05), line("L2", 0.05, 0.7, 0.3, 0.05), line("L1", 0.05, 0.8, 0.3, 0.05),
          line("R2", 0.55, 0.7, 0.3, 0.05)},
         "L1 R1\nL2 R2"},
        {"the band is the opener's and does not grow with joiners",
         {line("A", 0.1, 0.5, 0.2, 0.1), line("B", 0.4, 0.46, 0.2, 0.12), line("C", 0.7, 0.40, 0.2, 0.15)},
         "A B\nC"},
        {"equal tops: the line further left first",
         {line("second", 0.6, 0.3, 0.2, 0.1), line("first", 0.2, 0.3, 0.2, 0.1)},
         "first second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TextRecognitionService::joinedText(c.lines), c.joined);
    }
    // Index 4 is the two-column case, so entries added before it shift this number.
    const auto rows = TextRecognitionService::groupIntoRows(cases[4].lines);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].text, "L1");
    EXPECT_EQ(rows[1][1].text, "R2");
}

TEST(RecognitionLineProminence, HeightWeightedByPosition) {
    struct Case {
        NormalizedRect box;
        double prominence;
    };
    // Expected is height * (0.6 + 0.4 * top edge), with the top edge held between 0 and 1: a top
    // of -0.1 counts as 0, and 1.2 as 1. A height of zero or less gives 0.
    const Case cases[] = {
        {{0.1, 0.9, 0.5, 0.05}, 0.05 * (0.6 + 0.4 * 0.95)},
        {{0.1, 0.5, 0.5, 0.0}, 0.0},
        {{0.1, 0.5, 0.5, -0.1}, 0.0},
        {{0.1, -0.2, 0.5, 0.1}, 0.6 * 0.1},
        {{0.1, 0.9, 0.5, 0.3}, 0.3},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(OCRTextLine::prominenceOf(c.box), c.prominence, 1e-12);
    }
    // Pins the first case to a plain number: 0.05 * 0.98 = 0.049.
    EXPECT_NEAR(OCRTextLine::prominenceOf({0.1, 0.9, 0.5, 0.05}), 0.049, 1e-12);
}

TEST(RecognitionPDFPageSize, ScaleRotationAndRounding) {
    struct Case {
        double width;
        double height;
        int rotation;
        int pixelWidth;
        int pixelHeight;
    };
    // The usual scale is 2, lowered so that the longer side stays within 6144 pixels: 5000 x 1000
    // gets 1.2288, and 1228.8 rounds to 1229. Quarter turns swap the sides, also for -90 and 450.
    // 100.25 doubles to 200.5 and rounds up to 201, and a page 0.5 wide yields 0 x 0.
    const Case cases[] = {
        {612, 792, 0, 1224, 1584},   {5000, 1000, 0, 6144, 1229}, {612, 792, 90, 1584, 1224},
        {612, 792, -90, 1584, 1224}, {612, 792, 180, 1224, 1584}, {612, 792, 450, 1584, 1224},
        {100.25, 50, 0, 201, 100},   {0.5, 100, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " @ " + std::to_string(c.rotation));
        const PDFRenderSize size = pdfRenderSize(c.width, c.height, c.rotation);
        EXPECT_EQ(size.pixelWidth, c.pixelWidth);
        EXPECT_EQ(size.pixelHeight, c.pixelHeight);
    }
    EXPECT_DOUBLE_EQ(pdfRenderSize(5000, 1000, 0).scale, 1.2288);
}

TEST(RecognitionHanBlanks, RemovedOnlyBetweenTwoHanCharacters) {
    // A whole run of blanks goes, tabs and the wide space U+3000 included, but only with a Han
    // character on both sides. Blanks at either end of the text, or next to a Latin letter or
    // digit, stay.
    const std::pair<const char*, const char*> cases[] = {
        {"发 票", "发票"},
        {"发  票 金 额", "发票金额"},
        {"发\t票\u3000号", "发票号"},
        {"Total 金额", "Total 金额"},
        {"金额 128.00", "金额 128.00"},
        {"A B", "A B"},
        {" 发 ", " 发 "},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(removingBlanksBetweenHan(text), expected) << text;
    }
}
