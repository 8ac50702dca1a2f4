// SPDX-License-Identifier: GPL-3.0-or-later
// Copying a card's results to the clipboard. Files go as a uri-list and in the form file managers paste as
// files ("x-special/gnome-copied-files"); a single image output also goes as picture data for image editors:
// PNG (a ".png" file's own bytes when they are PNG, else re-encoded) and TIFF. The picture data are made only
// when a program pastes them, with a size cap, never at copy time.
#pragma once

#include <QString>

#include <filesystem>
#include <vector>

class QClipboard;

namespace quillory {

class FileClipboard {
public:
    virtual ~FileClipboard() = default;
    // Replaces the clipboard's contents with the output files.
    virtual void copyOutputs(const std::vector<std::filesystem::path>& outputs) = 0;
    // Replaces the clipboard's contents with plain text.
    virtual void copyText(const QString& text) = 0;
};

// The system clipboard of the GUI application.
class SystemFileClipboard final : public FileClipboard {
public:
    explicit SystemFileClipboard(QClipboard* clipboard = nullptr); // nullptr: the application's clipboard
    void copyOutputs(const std::vector<std::filesystem::path>& outputs) override;
    void copyText(const QString& text) override;

private:
    QClipboard* clipboard_;
};

// Remembers what was copied instead of touching the clipboard: the null platform and the views' tests.
class RecordingFileClipboard final : public FileClipboard {
public:
    void copyOutputs(const std::vector<std::filesystem::path>& outputs) override;
    void copyText(const QString& text) override;

    struct Copy {
        std::vector<std::filesystem::path> outputs; // empty for a text copy
        QString text;
    };
    [[nodiscard]] const std::vector<Copy>& copies() const { return copies_; }

private:
    std::vector<Copy> copies_;
};

} // namespace quillory
