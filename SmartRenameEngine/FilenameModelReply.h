// SPDX-License-Identifier: GPL-3.0-or-later
// Turns a language model's free-text reply into a safe file-name stem under our own date prefix, or rejects
// it. Models wrap names in code fences, labels, quotes and extensions and sometimes write a sentence instead;
// the reply is untrusted text like any recognised line, so it is capped and scrubbed the same way.
#pragma once

#include "NameLanguage.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillory {

struct FilenameModelReply {
    FilenameModelReply() = delete;

    // None rejects the reply.
    [[nodiscard]] static std::optional<std::string> cleanModelResponse(std::string_view reply,
                                                                       std::string_view datePrefix,
                                                                       NameLanguage language);
};

} // namespace quillory
