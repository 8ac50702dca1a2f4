// SPDX-License-Identifier: GPL-3.0-or-later
#include "FilenameModelPrompt.h"

#include <cstddef>

namespace quillory {

// Each value other than zh reads as English. The instructions and the prompt both take the name
// from here, so the two texts agree.
std::string FilenameModelPrompt::languageName(NameLanguage language) {
    return language == NameLanguage::zh ? "Simplified Chinese" : "English";
}

std::string FilenameModelPrompt::filenameInstructions(NameLanguage language) {
    // The example stem is in the requested language, so it does not contradict the line that names
    // that language.
    const std::string example = language == NameLanguage::zh ? "2026-12_发票_星巴克咖啡" : "2026-12_AWS_Invoice";
    return "You name files from the text of a screenshot or document.\n"
           "Generate ONE concise, filesystem-safe filename stem (no extension, max 42 characters).\n"
           "Format: YYYY-MM_<CategoryOrBrand>_<ShortTopic>\n"
           "Start with the given date prefix. Use underscores instead of spaces.\n"
           "Write the name in " +
           languageName(language) +
           ".\n"
           "Never include phone numbers, card or ID numbers, emails, keys, tokens or long numbers.\n"
           "Reply with ONLY the filename stem, with no explanation and no quotes.\n"
           "Example: " +
           example;
}

// The request's texts go in as they are, with no cap or scrub at this point. Largest lines "A" and
// "B" become "A | B", and an empty list leaves the label with nothing after it. The text comes
// last because it can span many lines.
std::string FilenameModelPrompt::filenamePrompt(const FilenameModelRequest& request) {
    std::string largest;
    for (std::size_t i = 0; i < request.largestText.size(); ++i) {
        largest += i == 0 ? "" : " | ";
        largest += request.largestText[i];
    }
    return "Date prefix: " + request.datePrefix + "\nName language: " + languageName(request.language) +
           "\nCategory hint: " + request.categoryHint + "\nLargest text: " + largest + "\nText:\n" + request.text;
}

} // namespace quillory
