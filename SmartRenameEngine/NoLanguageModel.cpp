// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoLanguageModel.h"

#include "LanguageModelErrors.h"

namespace quillory {

// Reports one fixed reason for being unavailable and throws LanguageModelUnavailable on every
// generate call. The static query asks a temporary instance, so availability follows from whether
// a reason is returned.
std::optional<std::string> NoLanguageModel::languageModelUnavailableReason() const {
    return std::string(kUnavailableReason);
}

std::string NoLanguageModel::generate(const FilenameModelRequest& /*request*/, std::stop_token /*stop*/) {
    throw LanguageModelUnavailable();
}

bool NoLanguageModel::isLanguageModelAvailable() {
    return !NoLanguageModel().languageModelUnavailableReason().has_value();
}

} // namespace quillory
