// SPDX-License-Identifier: GPL-3.0-or-later
#include "FilenameModelReply.h"
#include "FilenameModelPrompt.h"
#include "LanguageModelErrors.h"
#include "NoLanguageModel.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

// Checks both ends of a language-model exchange: the text sent to the model and what is made of
// its reply. Request fields and a language go into FilenameModelPrompt, which is compared
// character by character. A raw reply goes through FilenameModelReply::cleanModelResponse with a
// date prefix and a language, and comes back as a dated stem or as nothing. The last test covers a
// generator with no model behind it, which must say so and throw when used.
TEST(FilenameModelReplyTest, CleaningReplies) {
    // Joined at run time, so the token-shaped text stands nowhere in one piece in the source. The
    // row that appends it to "2026-03_Invoice_" expects the whole token to be cut off together
    // with its underscore.
    const std::string key = std::string("gh") + "p_" + "A1b2C3d4E5f6G7h8J9k0xyz";
    struct Case {
        std::string reply;
        NameLanguage language;
        // An empty optional means the reply is rejected outright: prose, a date with no topic,
        // blank text, or a name that doesn't fit the language, such as AWS_Invoice for zh.
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"```\n2025-11_AWS_Invoice\n```", NameLanguage::en, "2026-03_AWS_Invoice"},
        {"Filename: \"AWS_Invoice.pdf\"", NameLanguage::en, "2026-03_AWS_Invoice"},
        {"Here is a good name for your file", NameLanguage::en, std::nullopt},
        {"Invoice", NameLanguage::en, "2026-03_Invoice"},
        {"AWS Invoice", NameLanguage::en, "2026-03_AWS_Invoice"},
        {"AWS_Invoice", NameLanguage::zh, std::nullopt},
        {"「2026-03_发票_星巴克」", NameLanguage::zh, "2026-03_发票_星巴克"},
        {"2026-03", NameLanguage::en, std::nullopt},
        {"", NameLanguage::en, std::nullopt},
        {"\n\n  \n", NameLanguage::en, std::nullopt},
        {"2026-03_Invoice_" + key, NameLanguage::en, "2026-03_Invoice"},
        {"Receipt_ana.lopez@example.com", NameLanguage::en, "2026-03_Receipt"},
        {"answer: `Q3_Report.PNG`", NameLanguage::en, "2026-03_Q3_Report"},
        {"X_1", NameLanguage::en, std::nullopt}, // one letter
        {"../../etc/passwd", NameLanguage::en, "2026-03_etc_passwd"},
    };
    for (const Case& c : cases) {
        // The prefix passed here wins over the model's own date: a fenced "2025-11_AWS_Invoice"
        // becomes "2026-03_AWS_Invoice", and a reply without a date gets the prefix added.
        EXPECT_EQ(FilenameModelReply::cleanModelResponse(c.reply, "2026-03", c.language), c.expected) << c.reply;
    }
}

TEST(FilenameModelReplyTest, InstructionsAndPrompt) {
    // An exact comparison, so a change to the instruction wording must be made here too.
    EXPECT_EQ(FilenameModelPrompt::filenameInstructions(NameLanguage::en),
              "You name files from the text of a screenshot or document.\n"
              "Generate ONE concise, filesystem-safe filename stem (no extension, max 42 characters).\n"
              "Format: YYYY-MM_<CategoryOrBrand>_<ShortTopic>\n"
              "Start with the given date prefix. Use underscores instead of spaces.\n"
              "Write the name in English.\n"
              "Never include phone numbers, card or ID numbers, emails, keys, tokens or long numbers.\n"
              "Reply with ONLY the filename stem, with no explanation and no quotes.\n"
              "Example: 2026-12_AWS_Invoice");
    EXPECT_TRUE(FilenameModelPrompt::filenameInstructions(NameLanguage::zh)
                    .ends_with("Write the name in Simplified Chinese.\n"
                               "Never include phone numbers, card or ID numbers, emails, keys, tokens or long numbers.\n"
                               "Reply with ONLY the filename stem, with no explanation and no quotes.\n"
                               "Example: 2026-12_发票_星巴克咖啡"));

    // The empty third entry is deliberate input: it is still joined, which leaves the trailing " |
    // " in the expected prompt.
    const FilenameModelRequest request{"2026-03", NameLanguage::zh, "Invoice", {"发票", "星巴克", ""}, "line one\nline two"};
    EXPECT_EQ(FilenameModelPrompt::filenamePrompt(request),
              "Date prefix: 2026-03\nName language: Simplified Chinese\nCategory hint: Invoice\n"
              "Largest text: 发票 | 星巴克 | \nText:\nline one\nline two");
}

TEST(FilenameModelReplyTest, ThisSystemHasNoLanguageModel) {
    NoLanguageModel generator;
    EXPECT_TRUE(generator.languageModelUnavailableReason().has_value());
    EXPECT_FALSE(NoLanguageModel::isLanguageModelAvailable());
    // An empty request is enough, as the refusal must not depend on what was asked.
    EXPECT_THROW((void)generator.generate(FilenameModelRequest{}, {}), LanguageModelUnavailable);
}

} // namespace
} // namespace quillory
