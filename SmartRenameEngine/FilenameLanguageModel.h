// SPDX-License-Identifier: GPL-3.0-or-later
// The contract of a language model that proposes file names (none ships yet: `NoLanguageModel` stands in, and
// a local model would implement this). The engine asks `languageModelUnavailableReason` first and only calls
// `generate` when it gives none; the raw reply then goes through the reply clean-up.
#pragma once

#include "FilenameModelRequest.h"

#include <optional>
#include <stop_token>
#include <string>

namespace quillory {

class FilenameLanguageModel {
public:
    virtual ~FilenameLanguageModel() = default;

    // None when the generator can be used, else why not.
    [[nodiscard]] virtual std::optional<std::string> languageModelUnavailableReason() const = 0;
    // The model's raw reply. Blocking; should give up soon after `stop` is requested. Throws
    // LanguageModelUnavailable when the model went away, or the model's own error.
    [[nodiscard]] virtual std::string generate(const FilenameModelRequest& request, std::stop_token stop) = 0;
};

} // namespace quillory
