// SPDX-License-Identifier: GPL-3.0-or-later
// Recognised text on the desktop clipboard (QClipboard). Needs the QGuiApplication; main thread only.
#pragma once

#include "PlatformChoice.h"
#include "TextClipboard.h"

#include <memory>

namespace quillory {

class ClipboardText final : public TextClipboard {
public:
    // Replaces the clipboard's contents with the text as one plain string.
    void setText(const std::string& text) override;
};

// The clipboard of this session: one that writes nothing on the null platform.
[[nodiscard]] std::shared_ptr<TextClipboard> makeTextClipboard(PlatformChoice platform);

} // namespace quillory
