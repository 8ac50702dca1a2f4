// SPDX-License-Identifier: GPL-3.0-or-later
// Reads recognised lines as "label: value" fields, for two reasons: personal data (the customer's name,
// address, phone, account) must never reach a file name, and the seller's or issuer's name makes a good
// title. A bare personal label ("Bill To:", "收货地址：") announces its value on the following lines; every
// following plain line of the same text block (up to kMaxValueLines) in the label's column is taken as that
// value and dropped, so a multi-line address never becomes a title, also where a form's columns are read
// line by line across the page. Known Chinese labels that recognition glued to their value
// without the colon ("商户名称星巴克咖啡") are read as fields too. Under a party's heading ("购买方信息",
// "Seller") a detail field such as "名称：..." is that party's: the buyer's is dropped with the buyer, the
// seller's is a seller title.
#pragma once

#include "OCRTextLine.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

struct LabelFields {
    LabelFields() = delete;

    enum class FieldRole { seller, personal, other };

    struct Field {
        std::string label; // before the colon, trimmed of blanks
        std::string value; // after the colon, trimmed of blanks; may be empty
        FieldRole role = FieldRole::other;
        bool operator==(const Field&) const = default;
    };

    struct TitleSource {
        OCRTextLine line;
        std::string text;
        bool isSeller = false;
    };

    // Most plain lines taken as the value of one bare personal label.
    static constexpr std::size_t kMaxValueLines = 4;

    [[nodiscard]] static bool isLabelLike(std::string_view label);
    [[nodiscard]] static FieldRole role(std::string_view label);
    [[nodiscard]] static std::optional<Field> parseField(std::string_view text);
    [[nodiscard]] static bool isPersonalLabelLine(std::string_view text);
    [[nodiscard]] static bool isGreeting(std::string_view text);
    [[nodiscard]] static std::vector<OCRTextLine>
    removingPersonalLines(const std::vector<OCRTextLine>& lines);
    [[nodiscard]] static std::vector<TitleSource> titleSources(const std::vector<OCRTextLine>& lines);

    // A label of a party's details ("名称", "Company") that names no party itself: under a party's heading
    // the detail is that party's.
    [[nodiscard]] static bool isPartyDetailLabel(std::string_view label);
    // A line that heads the seller's details on its own ("销售方信息", "Seller"): a seller label without a
    // value, its details on the lines that follow.
    [[nodiscard]] static bool isSellerHeading(std::string_view text);
    // A line of Chinese fields that recognition ran together ("购买方信息名称：张伟销售方信息名称：..."),
    // cut before every party label that starts a field of its own after a complete field; other lines come
    // back whole.
    [[nodiscard]] static std::vector<std::string> splitAtPartyLabels(std::string_view text);

    // The label lowered and cut into words of letters and "-", joined by single blanks.
    [[nodiscard]] static std::string normalizedLabel(std::string_view label);
    // Whether `line` lies where a label's value does: right of it on its row, or under it in its column.
    [[nodiscard]] static bool inLabelColumn(const OCRTextLine& label, const OCRTextLine& line);
    // Whether `next` continues the text block of `previous`: the gap between them is at most a line height.
    [[nodiscard]] static bool continuesBlock(const OCRTextLine& previous, const OCRTextLine& next);
};

} // namespace quillory
