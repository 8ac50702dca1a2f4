// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed instructions and the per-file prompt given to a language model that names a file.
#pragma once

#include "FilenameModelRequest.h"
#include "NameLanguage.h"

#include <string>

namespace quillory {

struct FilenameModelPrompt {
    FilenameModelPrompt() = delete;

    [[nodiscard]] static std::string filenameInstructions(NameLanguage language);
    [[nodiscard]] static std::string filenamePrompt(const FilenameModelRequest& request);
    // "Simplified Chinese" or "English".
    [[nodiscard]] static std::string languageName(NameLanguage language);
};

} // namespace quillory
