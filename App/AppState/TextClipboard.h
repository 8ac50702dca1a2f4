// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace quillory {

// The text half of the clipboard: replaces whatever the clipboard held with one plain string.
class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    virtual void setText(const std::string& text) = 0;
};

class NullTextClipboard final : public TextClipboard {
public:
    void setText(const std::string&) override {}
};

} // namespace quillory
