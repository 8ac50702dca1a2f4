// SPDX-License-Identifier: GPL-3.0-or-later
#include "OnDeviceFilenameGenerator.h"

#include "LanguageModelErrors.h"

namespace quillory {

// Answers with one fixed reason for being unavailable and throws LanguageModelUnavailable instead
// of generating. The static query derives its answer from that reason, so the two can't disagree.
std::optional<std::string> OnDeviceFilenameGenerator::languageModelUnavailableReason() const {
    return std::string(kUnavailableReason);
}

std::string OnDeviceFilenameGenerator::generate(const FilenameModelRequest& /*request*/, std::stop_token /*stop*/) {
    throw LanguageModelUnavailable();
}

bool OnDeviceFilenameGenerator::isOnDeviceModelAvailable() {
    return !OnDeviceFilenameGenerator().languageModelUnavailableReason().has_value();
}

} // namespace quillory
