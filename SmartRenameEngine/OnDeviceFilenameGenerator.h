// SPDX-License-Identifier: GPL-3.0-or-later
// The system's own generator. This system has no on-device language model, so it always reports itself
// unavailable and every name comes from the deterministic builder; nothing ever claims a model named a file.
#pragma once

#include "FilenameModelGenerating.h"

namespace quillory {

class OnDeviceFilenameGenerator final : public FilenameModelGenerating {
public:
    static constexpr const char* kUnavailableReason = "No on-device language model is available on this system";

    [[nodiscard]] std::optional<std::string> languageModelUnavailableReason() const override;
    [[nodiscard]] std::string generate(const FilenameModelRequest& request, std::stop_token stop) override;

    [[nodiscard]] static bool isOnDeviceModelAvailable();
};

} // namespace quillory
