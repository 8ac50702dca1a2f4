// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileClipboard.h"

#include "ClipboardMimeData.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quillory {

SystemFileClipboard::SystemFileClipboard(QClipboard* clipboard)
    : clipboard_(clipboard != nullptr ? clipboard : QGuiApplication::clipboard()) {}

void SystemFileClipboard::copyOutputs(const std::vector<std::filesystem::path>& outputs) {
    clipboard_->setMimeData(new ClipboardMimeData(outputs), QClipboard::Clipboard);
}

void SystemFileClipboard::copyText(const QString& text) {
    clipboard_->setText(text, QClipboard::Clipboard);
}

void RecordingFileClipboard::copyOutputs(const std::vector<std::filesystem::path>& outputs) {
    copies_.push_back(Copy{outputs, {}});
}

void RecordingFileClipboard::copyText(const QString& text) {
    copies_.push_back(Copy{{}, text});
}

} // namespace quillory
