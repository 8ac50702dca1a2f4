// SPDX-License-Identifier: GPL-3.0-or-later
// Copying a card's results to the clipboard. Files go as a uri-list and in the form file managers paste as
// files ("x-special/gnome-copied-files"); a single image output also goes as picture data for image editors:
// PNG (a ".png" file's own bytes when they are PNG, else re-encoded) and TIFF.
//
// The picture data are made by the picture engine as soon as the copy is made, never while a program waits
// for a paste (Qt asks for clipboard data on the GUI thread, so making them then would freeze the island for
// as long as a large photo takes to encode). Until they are ready the clipboard offers the files alone; once
// they are, the clipboard is offered again with the pictures, unless something else has been copied since.
// For as long as the clipboard offers a copy, the copied files are held (their staging folder is protected),
// so a paste after the card was removed still finds them.
#pragma once

#include "EngineProtocols.h"
#include "Executor.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QClipboard;

namespace quillory {

// Keeps files from being deleted for as long as the returned handle lives (null: nothing to hold).
using FileHolder = std::function<std::shared_ptr<void>(const std::vector<std::filesystem::path>&)>;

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
    // `pictures` makes the picture data, `main` posts to the GUI thread (it must outlive the clipboard's
    // pending work), `holdFiles` holds copied files while the clipboard offers them. `clipboard` nullptr:
    // the application's clipboard.
    SystemFileClipboard(std::shared_ptr<PictureProviding> pictures, Executor& main, FileHolder holdFiles = {},
                        QClipboard* clipboard = nullptr);
    ~SystemFileClipboard() override;
    SystemFileClipboard(const SystemFileClipboard&) = delete;
    SystemFileClipboard& operator=(const SystemFileClipboard&) = delete;

    void copyOutputs(const std::vector<std::filesystem::path>& outputs) override;
    void copyText(const QString& text) override;

private:
    struct State;
    std::shared_ptr<State> state_;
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
