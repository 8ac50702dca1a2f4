// SPDX-License-Identifier: GPL-3.0-or-later
// The language model the engine uses while none is installed: Linux builds ship no local language model, so
// it always reports itself unavailable and every name comes from the deterministic builder; nothing ever
// claims a model named a file.
#pragma once

#include "FilenameLanguageModel.h"

namespace quillory {

class NoLanguageModel final : public FilenameLanguageModel {
public:
    static constexpr const char* kUnavailableReason =
        "No on-device language model is available on this system";

    [[nodiscard]] std::optional<std::string> languageModelUnavailableReason() const override;
    [[nodiscard]] std::string generate(const FilenameModelRequest& request, std::stop_token stop) override;

    [[nodiscard]] static bool isLanguageModelAvailable();
};

} // namespace quillory
