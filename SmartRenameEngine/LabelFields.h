// SPDX-License-Identifier: GPL-3.0-or-later
// Reads recognised lines as "label: value" fields, for two reasons: personal data (the customer's name,
// address, phone, account) must never reach a file name, and the seller's or issuer's name makes a good
// title. A bare personal label ("Bill To:", "收货地址：") announces its value on the following lines; every
// following plain line of the same text block (up to kMaxValueLines) is taken as that value and dropped, so a
// multi-line address never becomes a title. Known Chinese labels that recognition glued to their value
// without the colon ("商户名称星巴克咖啡") are read as fields too.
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

    // The label lowered and cut into words of letters and "-", joined by single blanks.
    [[nodiscard]] static std::string normalizedLabel(std::string_view label);
    // Whether `next` continues the text block of `previous`: the gap between them is at most a line height.
    [[nodiscard]] static bool continuesBlock(const OCRTextLine& previous, const OCRTextLine& next);
};

} // namespace quillory
