// SPDX-License-Identifier: GPL-3.0-or-later
// What a language model is told about one file: bounded, already scrubbed text and the builder's category.
#pragma once

#include "NameLanguage.h"

#include <string>
#include <vector>

namespace quillory {

struct FilenameModelRequest {
    std::string datePrefix;               // "YYYY-MM"
    NameLanguage language = NameLanguage::en;
    std::string categoryHint;             // English category label, or "unknown"
    std::vector<std::string> largestText; // up to three most prominent lines, most prominent first
    std::string text;                     // up to forty lines in reading order, at most 1,500 characters
};

} // namespace quillory
