// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClipboardText.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quillory {

// Puts text on the desktop clipboard and does nothing when Qt has no clipboard object; the factory
// below picks NullTextClipboard on the null platform and this class otherwise.
void ClipboardText::setText(const std::string& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(QString::fromStdString(text), QClipboard::Clipboard);
    }
}

std::shared_ptr<TextClipboard> makeTextClipboard(PlatformChoice platform) {
    if (platform == PlatformChoice::null) {
        return std::make_shared<NullTextClipboard>();
    }
    return std::make_shared<ClipboardText>();
}

} // namespace quillory
